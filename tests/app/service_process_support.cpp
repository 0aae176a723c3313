/*
 * Helpers for tests that run the program as a service: seed due notices in the database, install a
 * copy with the recording module, drain the notification socket on a background thread, and read
 * back what a run left behind. In TNotifySocket the reader thread and the query methods share
 * FMessages and FTimes under FLock; both vectors grow together, so the same index pairs a message
 * with its arrival time.
 */
#include "service_process_support.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "database_fixture.h"
#include "test_support.h"

namespace relaybird::test {

namespace fs = std::filesystem;

void InsertNotices(TOraSession& Session, int From, int To, const std::string& Prefix) {
  // trn_guid is Prefix padded with zeros to 32 characters: with Prefix "P" and i = 7 it is "P", 30
  // zeros, then "7".
  ExecSql(Session, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email) "
                   "select '" + Prefix + "' || lpad(i::text, " + std::to_string(32 - Prefix.size()) +
                       ", '0'), 1, 1001, 5, 'a@b.example' "
                   "from generate_series(" + std::to_string(From) + ", " + std::to_string(To) + ") i");
}

std::string InstallProgram(const std::string& Dir) {
  fs::create_directories(Dir + "Protocols");
  CopyProgram(RELAYBIRD_BIN_DIR, Dir);
  fs::copy_file(std::string(RB_TEST_MODULE_DIR) + "rb_recorder.so", Dir + "Protocols/rb_recorder.so",
                fs::copy_options::overwrite_existing);
  return Dir + "relaybird";
}

TNotifySocket::TNotifySocket(const std::string& Path) {
  FSocket = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
  bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  // The 100 ms receive timeout makes recv return regularly so the loop rechecks FDone; without it,
  // joining in the destructor could wait forever on a silent socket.
  timeval Timeout{0, 100000};
  setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  FReader = std::thread([this] {
    char Buffer[4096];
    while (!FDone) {
      const ssize_t Size = recv(FSocket, Buffer, sizeof Buffer, 0);
      std::lock_guard<std::mutex> Guard(FLock);
      // Messages past 10000 are still received but dropped, so the socket keeps draining while
      // memory stays bounded.
      if (Size > 0 && FMessages.size() < 10000) {
        FMessages.emplace_back(Buffer, Size);
        FTimes.push_back(std::chrono::steady_clock::now());
      }
    }
  });
}

TNotifySocket::~TNotifySocket() {
  // The flag is set first and the thread joined before close, so recv never runs on a closed
  // descriptor.
  FDone = true;
  FReader.join();
  close(FSocket);
}

std::vector<std::string> TNotifySocket::Messages() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FMessages;
}

std::size_t TNotifySocket::Count(const std::string& Prefix) const {
  std::lock_guard<std::mutex> Guard(FLock);
  return static_cast<std::size_t>(std::count_if(FMessages.begin(), FMessages.end(), [&](const std::string& M) {
    return M.rfind(Prefix, 0) == 0;
  }));
}

std::vector<std::chrono::steady_clock::time_point> TNotifySocket::Times(const std::string& Prefix) const {
  std::lock_guard<std::mutex> Guard(FLock);
  std::vector<std::chrono::steady_clock::time_point> Result;
  for (std::size_t I = 0; I < FMessages.size(); ++I) {
    if (FMessages[I].rfind(Prefix, 0) == 0) Result.push_back(FTimes[I]);
  }
  return Result;
}

std::vector<std::string> HandedIds(const std::string& CallsFile) {
  std::vector<std::string> Ids;
  std::ifstream In(CallsFile);
  std::string Line;
  while (std::getline(In, Line)) {
    // 16 is the length of "rb_recorder|row|"; the identifier runs from there to the next '|'.
    if (Line.rfind("rb_recorder|row|", 0) == 0) Ids.push_back(Line.substr(16, Line.find('|', 16) - 16));
  }
  return Ids;
}

std::vector<std::string> LogTexts(const std::string& Dir) {
  std::vector<std::string> Result;
  for (const auto& Entry : fs::directory_iterator(Dir)) {
    if (Entry.path().extension() != ".log") continue;
    for (std::string& Text : ProcessLogTexts(Entry.path())) Result.push_back(std::move(Text));
  }
  return Result;
}

bool AwaitExit(pid_t Child, int& Status, std::chrono::seconds Limit) {
  bool Ended = false;
  // Ended latches, so AwaitCondition's final check does not call waitpid again on a child that has
  // already been reaped.
  AwaitCondition([&] { return Ended || (Ended = waitpid(Child, &Status, WNOHANG) == Child); }, Limit);
  if (Ended) return true;
  // The blocking waitpid after SIGKILL reaps the child and leaves the kill signal in Status.
  kill(Child, SIGKILL);
  waitpid(Child, &Status, 0);
  return false;
}

}  // namespace relaybird::test
