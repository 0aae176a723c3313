/*
 * Gives database tests their own ODBC configuration and network peers. DataSourcesWith and the two
 * override classes point the ODBCINI and ODBCSYSINI environment variables at new files for the
 * object's lifetime, and their destructors put back the earlier values. TSilentListener runs a
 * Serve thread on a loopback socket. That thread either holds accepted connections open without
 * replying and counts them, or, after Forward sets a port, starts Pump threads that relay bytes
 * both ways. The atomic FDone flag stops every thread within one poll interval. TSecondCluster
 * drives an external script to create, start and stop a second cluster on a free port.
 */
#include "test_databases.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace relaybird::test {

namespace {

// Reads back the port the kernel picked when the socket was bound to port 0, converted from
// network byte order.
int BoundPort(int Socket) {
  sockaddr_in Address{};
  socklen_t Length = sizeof Address;
  getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
  return ntohs(Address.sin_port);
}

// How long a poll waits before it looks at the stop flag again.
constexpr int PollMilliseconds = 100;

}  // namespace

std::string DataSourcesWith(const std::string& Dir, const std::string& Name, int Port,
                            const std::string& Database) {
  const char* Current = std::getenv("ODBCINI");
  // With ODBCINI unset the copy starts empty, so the file holds only the new section.
  std::string Text = Current ? ReadFileBytes(Current) : std::string();
  // The leading newline puts the new section on its own line even when the existing text has no
  // trailing newline.
  Text += "\n[" + Name + "]\nDriver = PostgreSQL Unicode\nServername = 127.0.0.1\nPort = " +
          std::to_string(Port) + "\nDatabase = " + Database + "\n";
  // Dir is joined without a separator, so it must already end with one.
  const std::string File = Dir + "odbc.ini";
  WriteFileBytes(File, Text);
  return File;
}

TDataSourcesOverride::TDataSourcesOverride(const std::string& File) {
  // FPrevious stays empty when the variable is unset, and the destructor then unsets it. A
  // variable that was set to an empty string is therefore restored as unset.
  if (const char* Current = std::getenv("ODBCINI")) FPrevious = Current;
  setenv("ODBCINI", File.c_str(), 1);
}

TDataSourcesOverride::~TDataSourcesOverride() {
  if (FPrevious.empty()) {
    unsetenv("ODBCINI");
  } else {
    setenv("ODBCINI", FPrevious.c_str(), 1);
  }
}

namespace {

std::string Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

// An empty Value is taken to mean the variable was unset, so it is removed rather than set to "".
void Restore(const char* Name, const std::string& Value) {
  if (Value.empty()) {
    unsetenv(Name);
  } else {
    setenv(Name, Value.c_str(), 1);
  }
}

}  // namespace

TSharedDataSources::TSharedDataSources(const std::string& Dir)
    : FDrivers(Variable("ODBCSYSINI")), FSources(Variable("ODBCINI")) {
  // Both values are needed as sources for the copies below.
  if (FDrivers.empty() || FSources.empty()) throw std::runtime_error("ODBCSYSINI and ODBCINI must be set");
  std::filesystem::create_directories(Dir);
  // ODBCSYSINI names a directory holding odbcinst.ini, while ODBCINI names the file itself.
  WriteFileBytes(Dir + "odbcinst.ini", ReadFileBytes(FDrivers + "/odbcinst.ini"));
  WriteFileBytes(Dir + "odbc.ini", ReadFileBytes(FSources));
  for (const std::string& Path : {Dir, Dir + "odbcinst.ini", Dir + "odbc.ini"}) {
    // The directory gets 0755 so other accounts can enter it, and the files get 0644 so they can
    // read them.
    chmod(Path.c_str(), Path == Dir ? 0755 : 0644);
  }
  // The variables are switched only after both copies exist.
  setenv("ODBCSYSINI", Dir.c_str(), 1);
  setenv("ODBCINI", (Dir + "odbc.ini").c_str(), 1);
}

TSharedDataSources::~TSharedDataSources() {
  Restore("ODBCSYSINI", FDrivers);
  Restore("ODBCINI", FSources);
}

TSilentListener::TSilentListener() {
  FSocket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address = LoopbackAddress(0);
  if (bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FSocket, 16) != 0) {
    close(FSocket);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  FPort = BoundPort(FSocket);
  // Only Serve uses this thread. FPort and the socket are set beforehand, so Serve and Port see
  // final values.
  FServer = std::thread([this] { Serve(); });
}

// FDone lets Serve and each Pump leave after at most one poll timeout. Serve is the only code that
// appends to FPumps, so FPumps is stable once FServer has joined. The listening socket is closed
// last, when nothing polls it any more.
TSilentListener::~TSilentListener() {
  FDone = true;
  FServer.join();
  for (std::thread& Pump : FPumps) Pump.join();
  close(FSocket);
}

int TSilentListener::Silent() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FSilent;
}

int TSilentListener::GivenUp() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FGivenUp;
}

// Zero means stay silent. A new target applies only to connections accepted afterwards, and
// connections already held stay quiet.
void TSilentListener::Forward(int To) {
  std::lock_guard<std::mutex> Guard(FLock);
  FForwardTo = To;
}

void TSilentListener::Serve() {
  // Quiet holds accepted client sockets that get no answer. The poll list is rebuilt from it on
  // each turn, with the listener at index 0.
  std::vector<int> Quiet;
  while (!FDone) {
    std::vector<pollfd> Watch{{FSocket, POLLIN, 0}};
    for (int Client : Quiet) Watch.push_back({Client, POLLIN, 0});
    // A timeout or a poll error only leads back to the FDone check.
    if (poll(Watch.data(), Watch.size(), PollMilliseconds) <= 0) continue;
    for (std::size_t I = 1; I < Watch.size(); ++I) {
      if (Watch[I].revents == 0) continue;
      char Buffer[512];
      // Incoming bytes are read and dropped. A recv result of 0 (the peer closed) or an error
      // counts as the client giving up.
      if (recv(Watch[I].fd, Buffer, sizeof Buffer, 0) > 0) continue;
      close(Watch[I].fd);
      std::erase(Quiet, Watch[I].fd);
      std::lock_guard<std::mutex> Guard(FLock);
      ++FGivenUp;
    }
    // accept is attempted only when the listener itself is readable.
    if ((Watch[0].revents & POLLIN) == 0) continue;
    const int Client = accept(FSocket, nullptr, nullptr);
    if (Client < 0) continue;
    // The lock stays held through connect, so a concurrent Forward waits for this connection to be
    // settled.
    std::lock_guard<std::mutex> Guard(FLock);
    if (FForwardTo == 0) {
      Quiet.push_back(Client);
      ++FSilent;
      continue;
    }
    const int Server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address = LoopbackAddress(FForwardTo);
    // If the target refuses, both sockets are closed, and the client sees its connection drop.
    if (connect(Server, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
      close(Server);
      close(Client);
      continue;
    }
    // The Pump thread owns both sockets from here on and watches FDone by reference.
    FPumps.emplace_back(Pump, Client, Server, std::cref(FDone));
  }
  // Forwarded sockets are closed by their pumps, and quiet ones are closed here.
  for (int Client : Quiet) close(Client);
}

void TSilentListener::Pump(int Client, int Server, const std::atomic<bool>& Done) {
  bool Open = true;
  while (Open && !Done) {
    pollfd Watch[2] = {{Client, POLLIN, 0}, {Server, POLLIN, 0}};
    if (poll(Watch, 2, PollMilliseconds) <= 0) continue;
    for (int I = 0; I < 2 && Open; ++I) {
      if (Watch[I].revents == 0) continue;
      char Buffer[8192];
      const ssize_t Size = recv(Watch[I].fd, Buffer, sizeof Buffer, 0);
      Open = Size > 0 && send(Watch[1 - I].fd, Buffer, static_cast<std::size_t>(Size), MSG_NOSIGNAL) == Size;
    }
  }
  close(Client);
  close(Server);
}

// FDir is declared before FPort, so the folder exists when create runs on the chosen port.
TSecondCluster::TSecondCluster() : FPort(FreePort()) { Run("create"); }

// Exceptions are swallowed because a destructor that throws during stack unwinding would terminate
// the program.
TSecondCluster::~TSecondCluster() {
  try {
    Stop();
  } catch (const std::exception&) {
    // The folder goes anyway; a server left running shows in the next run.
  }
}

void TSecondCluster::Start() { Run("start"); }

void TSecondCluster::Stop() { Run("stop"); }

// FDir.Path() must end with a separator because script.log is appended to it directly. Output goes
// to the log with >>, so it accumulates across actions.
void TSecondCluster::Run(const std::string& Action) {
  const std::string Command = std::string(RB_SECOND_CLUSTER) + " " + Action + " " + FDir.Path() + " " +
                              std::to_string(FPort) + " >>" + FDir.Path() + "script.log 2>&1";
  // A nonzero exit status throws with the whole log, including output from earlier actions.
  if (std::system(Command.c_str()) != 0) {
    throw std::runtime_error(Command + " failed: " + ReadFileBytes(FDir.Path() + "script.log"));
  }
}

}  // namespace relaybird::test
