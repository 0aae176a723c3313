#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace relaybird {

namespace {

bool IsRootsFolder(const char* Path) {
  struct stat Info {};
  return lstat(Path, &Info) == 0 && S_ISDIR(Info.st_mode) && Info.st_uid == 0 && (Info.st_mode & 022) == 0;
}

// Root's lock must not lie where another account may plant a link or hold
// the file first: /tmp is everybody's.
std::string RootsRuntimeDir() {
  if (IsRootsFolder("/run/user/0")) return "/run/user/0";
  mkdir("/run/relaybird", 0700);
  return IsRootsFolder("/run/relaybird") ? "/run/relaybird" : "/tmp";
}

}  // namespace

std::string TNamedMutex::LockFileName(const std::string& Name) {
  const char* Dir = std::getenv("XDG_RUNTIME_DIR");
  if (Dir && *Dir) return std::string(Dir) + "/" + Name + ".lock";
  return (geteuid() == 0 ? RootsRuntimeDir() : std::string("/tmp")) + "/" + Name + ".lock";
}

TNamedMutex::TNamedMutex(const std::string& Name) {
  const int Fd = open(LockFileName(Name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Fd < 0) {
    FError = errno;
    return;
  }
  // Another account's file, or no file at all, is not our lock.
  struct stat Info {};
  if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_uid != geteuid()) {
    FError = EPERM;
    close(Fd);
    return;
  }
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    FError = errno == EWOULDBLOCK ? ErrorAlreadyExists : errno;
    close(Fd);
    return;
  }
  FFd = Fd;
}

TNamedMutex::~TNamedMutex() {
  if (FFd >= 0) close(FFd);
}

}  // namespace relaybird
