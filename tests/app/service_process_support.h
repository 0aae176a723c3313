#pragma once
// The program in the service role as a service manager runs it: a copy with
// the recording module in a folder of its own, the manager's end of the
// notification socket, and what the run left behind.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaybird {
class TOraSession;
}

namespace relaybird::test {

// Due notices <Prefix>…From to <Prefix>…To of client 1001 in the session's
// ecfil083.
void InsertNotices(TOraSession& Session, int From, int To, const std::string& Prefix = "P");

// A copy of the program with its library and the recording module in Dir;
// returns the program's path.
std::string InstallProgram(const std::string& Dir);

// The service manager's end of the notification socket, read all the time
// as systemd does: a full socket would hold the service up.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& Path);
  ~TNotifySocket();
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  std::vector<std::string> Messages() const;
  // Messages that begin with Prefix.
  std::size_t Count(const std::string& Prefix) const;
  // When each message that begins with Prefix came, in order.
  std::vector<std::chrono::steady_clock::time_point> Times(const std::string& Prefix) const;

 private:
  int FSocket = -1;
  std::atomic<bool> FDone{false};
  mutable std::mutex FLock;
  std::vector<std::string> FMessages;
  std::vector<std::chrono::steady_clock::time_point> FTimes;
  std::thread FReader;
};

// The identifiers the recording module was handed, in order.
std::vector<std::string> HandedIds(const std::string& CallsFile);
// The texts of every process log in Dir.
std::vector<std::string> LogTexts(const std::string& Dir);
// Waits at most Limit for the child to end; a child still running then is
// killed. False when it had to be killed.
bool AwaitExit(pid_t Child, int& Status, std::chrono::seconds Limit);
// Waits at most Limit for Done; returns what Done says at the end.
template <typename TCondition>
bool AwaitCondition(TCondition Done, std::chrono::seconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Done() && std::chrono::steady_clock::now() < End) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Done();
}

}  // namespace relaybird::test
