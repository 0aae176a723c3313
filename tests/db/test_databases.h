#pragma once
// Database peers of a test's own beside the cluster of scripts/postgres.sh:
// one more data source, a server that never answers, and a second cluster
// that a test stops and starts.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "test_support.h"

namespace relaybird::test {

// Writes into Dir a copy of the data sources of $ODBCINI with one more, Name,
// for Database on 127.0.0.1:Port; returns the copy's path.
std::string DataSourcesWith(const std::string& Dir, const std::string& Name, int Port,
                            const std::string& Database);

// While it lives, ODBCINI names File.
class TDataSourcesOverride {
 public:
  explicit TDataSourcesOverride(const std::string& File);
  ~TDataSourcesOverride();
  TDataSourcesOverride(const TDataSourcesOverride&) = delete;
  TDataSourcesOverride& operator=(const TDataSourcesOverride&) = delete;

 private:
  std::string FPrevious;
};

// While it lives, ODBCSYSINI and ODBCINI name copies of their files in Dir,
// readable to all: a program run under another account cannot read them in
// a build folder inside a private home.
class TSharedDataSources {
 public:
  explicit TSharedDataSources(const std::string& Dir);
  ~TSharedDataSources();
  TSharedDataSources(const TSharedDataSources&) = delete;
  TSharedDataSources& operator=(const TSharedDataSources&) = delete;

 private:
  std::string FDrivers;
  std::string FSources;
};

// A server on 127.0.0.1 that accepts every connection, reads what comes and
// never answers, until Forward makes it pass new connections on to a real
// server. Thread-safe: FLock guards the target and the counts.
class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;

  int Port() const { return FPort; }
  // Connections accepted without an answer, and those of them the client
  // has given up (closed) since.
  int Silent() const;
  int GivenUp() const;
  // Connections from now on go to 127.0.0.1:To.
  void Forward(int To);

 private:
  void Serve();
  static void Pump(int Client, int Server, const std::atomic<bool>& Done);

  int FSocket = -1;
  int FPort = 0;
  mutable std::mutex FLock;
  int FForwardTo = 0;
  int FSilent = 0;
  int FGivenUp = 0;
  std::atomic<bool> FDone{false};
  std::vector<std::thread> FPumps;
  std::thread FServer;
};

// A second PostgreSQL cluster, running once made; stopped and removed with
// the object. Its login kobaltix5 has the program's default password; its
// database is kobaltix5_second.
class TSecondCluster {
 public:
  TSecondCluster();
  ~TSecondCluster();
  TSecondCluster(const TSecondCluster&) = delete;
  TSecondCluster& operator=(const TSecondCluster&) = delete;

  int Port() const { return FPort; }
  // Both raise std::runtime_error when the server does not do it.
  void Start();
  void Stop();

 private:
  void Run(const std::string& Action);

  TTempDir FDir;
  int FPort;
};

}  // namespace relaybird::test
