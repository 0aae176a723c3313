#pragma once
// Small helpers shared by the test programs.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace relaybird::test {

// A fresh directory under /tmp, removed with everything in it on destruction.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // With a trailing '/'.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

std::string ReadFileBytes(const std::string& FileName);
void WriteFileBytes(const std::string& FileName, const std::string& Bytes);
// Removes a file or a directory tree; no error when it is missing.
void RemovePath(const std::string& Path);
// Copies the relaybird executable and the shared libraries beside it
// (lib*.so) from BinDir into Dir: a program tree of its own.
void CopyProgram(const std::string& BinDir, const std::string& Dir);
// The texts of a process log's lines, without their "[date time]  " stamps.
std::vector<std::string> ProcessLogTexts(const std::string& FileName);

// Checks Condition every 20 ms until it holds or Limit passes:
// whether it held. Tests wait for events with it, never without a bound.
bool WaitUntil(const std::function<bool()>& Condition,
               std::chrono::milliseconds Limit = std::chrono::seconds(30));
// Reaps the child Pid, killing it (SIGKILL) when it has not ended within
// Limit; its wait status, which then tells of the kill.
int WaitForChild(pid_t Pid, std::chrono::milliseconds Limit = std::chrono::seconds(60));

// A program run in the service role in the foreground, as a service manager
// runs it; stopped at the latest when this object goes.
class TServiceProcess {
 public:
  explicit TServiceProcess(std::string Program) : FProgram(std::move(Program)) {}
  ~TServiceProcess();
  TServiceProcess(const TServiceProcess&) = delete;
  TServiceProcess& operator=(const TServiceProcess&) = delete;
  // Later starts run under that account (needs root), as a unit's User= does.
  void RunAs(uid_t Uid, gid_t Gid) {
    FUid = Uid;
    FGid = Gid;
  }
  void Start();
  // SIGTERM, as the service manager stops it; the exit status, 128 + the
  // signal when it did not end within a minute and was killed.
  int Stop();
  // Signal (SIGKILL: the machine is lost), then waits for the end; the exit
  // status.
  int Kill(int Signal);
  // Signal without waiting (SIGSTOP, SIGCONT: the process lives on).
  void Signal(int Signal);

 private:
  std::string FProgram;
  int FPid = -1;
  uid_t FUid = 0;
  gid_t FGid = 0;
};

// A second real account for the tests, created (as root) when missing, with
// a group of its own: "relaybird-test". False with Reason when it is not
// there and cannot be made.
bool TestAccount(uid_t& Uid, gid_t& Gid, std::string& Reason);

}  // namespace relaybird::test
