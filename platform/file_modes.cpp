/*
 * Opens files and creates folders while refusing any entry that is not a plain regular file:
 * symbolic links, folders, FIFOs, sockets, devices and files with other hard links.
 * OpenRegularFileAt opens an existing file or, when none exists and a mode is given, creates one
 * exclusively, and goes round again when another process races it. Each refusal closes the
 * descriptor, puts a readable reason into Reason and sets errno. OtherWritersOfLibrary says why a
 * library file could be changed by someone other than root or this program's user.
 */
#include "platform/file_modes.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/exe_path.h"

namespace relaybird {

namespace {

// Another process creating or removing the file between our two opens sends
// us round again; this many rounds means something is badly wrong.
constexpr int MaxOpenRounds = 100;

int Refuse(int Fd, int Error, std::string& Reason, const std::string& Why) {
  if (Fd >= 0) ::close(Fd);
  Reason = Why;
  // errno is set last because close may change it.
  errno = Error;
  return -1;
}

std::string NotAFile(mode_t Mode) {
  if (S_ISDIR(Mode)) return "a folder, not a file";
  if (S_ISFIFO(Mode)) return "a FIFO, not a file";
  if (S_ISSOCK(Mode)) return "a socket, not a file";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "a device, not a file";
  return "not a regular file";
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is taken
// off again once the entry is known to be a file.
int OpenOnce(int DirFd, const std::string& Name, int Flags, std::string& Reason) {
  // O_NOFOLLOW makes a final symbolic link fail with ELOOP; a created file starts with mode 0
  // until the caller applies its mode.
  const int Fd = ::openat(DirFd, Name.c_str(), Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (Fd < 0) {
    const int Error = errno;
    return Refuse(-1, Error, Reason, Error == ELOOP ? "a symbolic link, which is not followed" : std::strerror(Error));
  }
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0) return Refuse(Fd, errno, Reason, std::strerror(errno));
  if (!S_ISREG(Info.st_mode)) return Refuse(Fd, EINVAL, Reason, NotAFile(Info.st_mode));
  if (Info.st_nlink > 1) return Refuse(Fd, EMLINK, Reason, "a file with other names (hard links), not used");
  // Sets the status flags to O_APPEND alone, which clears O_NONBLOCK and keeps append mode when it
  // was asked for.
  if (::fcntl(Fd, F_SETFL, Flags & O_APPEND) != 0)
    return Refuse(Fd, errno, Reason, std::strerror(errno));
  return Fd;
}

}  // namespace

int OpenRegularFileAt(int DirFd, const std::string& Name, int Flags, mode_t NewFileMode, std::string& Reason) {
  Reason.clear();
  for (int Round = 0; Round < MaxOpenRounds; ++Round) {
    const int Existing = OpenOnce(DirFd, Name, Flags, Reason);
    // Creation is tried only when the file does not exist and a mode is given; a NewFileMode of 0
    // means open only.
    if (Existing >= 0 || errno != ENOENT || NewFileMode == 0) return Existing;
    const int Created = OpenOnce(DirFd, Name, Flags | O_CREAT | O_EXCL, Reason);
    if (Created < 0) {
      // EEXIST means another process created the file between the two opens, so the next round
      // opens it as an existing file.
      if (errno == EEXIST) continue;
      return -1;
    }
    // fchmod sets the mode exactly, without the umask that creation applies.
    if (::fchmod(Created, NewFileMode) != 0) return Refuse(Created, errno, Reason, std::strerror(errno));
    return Created;
  }
  return Refuse(-1, EAGAIN, Reason, "the file kept being created and removed by another process");
}

int OpenRegularFile(const std::string& Path, int Flags, mode_t NewFileMode, std::string& Reason) {
  return OpenRegularFileAt(AT_FDCWD, Path, Flags, NewFileMode, Reason);
}

bool ForceDirectoriesWithMode(const std::string& Path, mode_t Mode) {
  const std::string Dir = ExcludeTrailingPathDelimiters(Path);
  // A path made only of delimiters, such as "/", counts as the existing root; an empty path fails.
  if (Dir.empty()) return !Path.empty();
  if (DirectoryExists(Dir)) return true;
  const std::string Parent = ExcludeTrailingPathDelimiters(ExtractFilePath(Dir));
  if (!Parent.empty() && !ForceDirectoriesWithMode(Parent, Mode)) return false;
  // Parents are made first, each with Mode; a failing mkdir, for example one raced by another
  // process, is judged only by the final existence check.
  if (::mkdir(Dir.c_str(), Mode) == 0) {
    // Through a descriptor: a link put in its place is not followed.
    const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd >= 0) {
      ::fchmod(Fd, Mode);
      ::close(Fd);
    }
  }
  return DirectoryExists(Dir);
}

std::string OtherWritersOfLibrary(const std::string& FileName) {
  struct stat Info {};
  if (::stat(FileName.c_str(), &Info) != 0) return std::string();
  // Only root or this program's effective user may own the library.
  if (Info.st_uid != 0 && Info.st_uid != ::geteuid()) {
    const passwd* Owner = ::getpwuid(Info.st_uid);
    return "the library belongs to " + (Owner ? std::string(Owner->pw_name) : "user id " + std::to_string(Info.st_uid)) +
           ", whose code would run as this program's user";
  }
  if ((Info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char Mode[8];
    // The mode is printed as four octal digits, setuid and sticky bits included, so 0775 reads
    // "0775".
    std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Info.st_mode & 07777));
    return std::string("others may change the library (mode ") + Mode + ")";
  }
  return std::string();
}

}  // namespace relaybird
