/*
 * Provides file, waiting and child-process helpers for the test programs. TTempDir creates a
 * scratch directory and removes it on destruction. WaitUntil polls a condition within a time
 * bound. TServiceProcess forks and execs the service, optionally under another account, and reaps
 * it through WaitForChild, which kills a child that does not end in time.
 */
#include "test_support.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace relaybird::test {

TTempDir::TTempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed.
  std::string Template = (std::filesystem::temp_directory_path() / "relaybird-test-XXXXXX").string();
  if (!mkdtemp(Template.data())) throw std::runtime_error("mkdtemp failed");
  FPath = Template + "/";
}

TTempDir::~TTempDir() { RemovePath(FPath); }

std::string ReadFileBytes(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + FileName);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

void WriteFileBytes(const std::string& FileName, const std::string& Bytes) {
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  if (!Out) throw std::runtime_error("cannot write " + FileName);
  Out << Bytes;
}

void RemovePath(const std::string& Path) {
  std::error_code Ignored;
  // The error_code overload reports a failure there instead of throwing, so a missing path is no
  // error.
  std::filesystem::remove_all(Path, Ignored);
}

void CopyProgram(const std::string& BinDir, const std::string& Dir) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& Entry : fs::directory_iterator(BinDir)) {
    const std::string Name = Entry.path().filename().string();
    // extension() is only the part after the last dot, so a name such as libx.so.1 is not copied.
    const bool Library = Name.rfind("lib", 0) == 0 && Entry.path().extension() == ".so";
    if (Name == "relaybird" || Library) {
      fs::copy_file(Entry.path(), fs::path(Dir) / Name, fs::copy_options::overwrite_existing);
    }
  }
}

std::vector<std::string> ProcessLogTexts(const std::string& FileName) {
  std::vector<std::string> Texts;
  std::ifstream In(FileName);
  std::string Line;
  while (std::getline(In, Line)) {
    // Dropping the CR left by a CRLF ending makes the texts compare equal with either kind of line
    // end.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    // "[dd.mm.yyyy hh:mm:ss.zzz]  text"
    const std::size_t Text = Line.find("]  ");
    if (Text != std::string::npos) Texts.push_back(Line.substr(Text + 3));
  }
  return Texts;
}

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
  const auto Until = std::chrono::steady_clock::now() + Limit;
  // The condition is checked before any sleep, so one that already holds returns at once.
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > Until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int WaitForChild(pid_t Pid, std::chrono::milliseconds Limit) {
  int Status = 0;
  const bool Ended = WaitUntil([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, Limit);
  if (!Ended) {
    kill(Pid, SIGKILL);
    // The blocking wait is repeated when a signal interrupts it, so the killed child does not stay
    // unreaped.
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
  }
  return Status;
}

TServiceProcess::~TServiceProcess() {
  if (FPid > 0) Stop();
}

void TServiceProcess::Start() {
  FPid = fork();
  if (FPid == 0) {
    // The supplementary groups and the gid are changed before setuid, which would remove the right
    // to change them. Exit code 126 tells a failed switch apart from 127, a failed exec.
    if (FUid != 0 && (setgroups(0, nullptr) != 0 || setgid(FGid) != 0 || setuid(FUid) != 0)) _exit(126);
    setenv("RELAYBIRD_FOREGROUND", "1", 1);
    execl(FProgram.c_str(), FProgram.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

int TServiceProcess::Stop() { return Kill(SIGTERM); }

int TServiceProcess::Kill(int Signal) {
  kill(FPid, Signal);
  const int Status = WaitForChild(FPid);
  FPid = -1;
  // A child ended by a signal gives 128 plus the signal number: SIGKILL (9) gives 137.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

void TServiceProcess::Signal(int Signal) { kill(FPid, Signal); }

bool TestAccount(uid_t& Uid, gid_t& Gid, std::string& Reason) {
  const char* const Name = "relaybird-test";
  if (getpwnam(Name) == nullptr) {
    if (geteuid() != 0) {
      Reason = std::string("the account ") + Name + " is missing, and only root can create it";
      return false;
    }
    // Another test program may create it at the same moment: only the
    // account's presence afterwards counts.
    std::ignore = std::system((std::string("/usr/sbin/useradd -r -U -M -s /usr/sbin/nologin ") + Name +
                               " >/dev/null 2>&1").c_str());
  }
  const passwd* Account = getpwnam(Name);
  if (Account == nullptr) {
    Reason = std::string("the account ") + Name + " cannot be created";
    return false;
  }
  Uid = Account->pw_uid;
  Gid = Account->pw_gid;
  return true;
}

}  // namespace relaybird::test
