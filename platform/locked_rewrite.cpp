#include "platform/locked_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>

#include "platform/exe_path.h"
#include "platform/file_modes.h"

namespace relaybird {

namespace {

// A rename by another writer between our open and our lock sends us round
// again; this many rounds in a row means something is badly wrong.
constexpr int MaxLockRounds = 1000;

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int Fd) : FFd(Fd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) close(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes now, reporting whether the kernel accepted the close.
  bool Close() {
    const int Fd = FFd;
    FFd = -1;
    return close(Fd) == 0;
  }

 private:
  int FFd;
};

bool ReadAll(int Fd, std::string& Bytes) {
  Bytes.clear();
  char Buffer[65536];
  off_t Offset = 0;
  while (true) {
    const ssize_t Count = pread(Fd, Buffer, sizeof Buffer, Offset);
    if (Count < 0 && errno == EINTR) continue;
    if (Count < 0) return false;
    if (Count == 0) return true;
    Bytes.append(Buffer, static_cast<std::size_t>(Count));
    Offset += Count;
  }
}

bool WriteAll(int Fd, const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Count = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (Count < 0 && errno == EINTR) continue;
    if (Count <= 0) return false;
    Done += static_cast<std::size_t>(Count);
  }
  return true;
}

bool LockExclusive(int Fd) {
  while (flock(Fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool MayWrite(int DirFd, const std::string& Name, const struct stat& Info) {
  // Root passes access() on any file; the missing write bits still mark the
  // file read-only, as the read-only attribute does on Windows.
  return (Info.st_mode & 0222) != 0 && faccessat(DirFd, Name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// The system's text for errno, for a failure whose reason is errno.
bool Fail(std::string& Reason, const char* Step) {
  Reason = std::string(Step) + ": " + std::strerror(errno);
  return false;
}

// A new name in the folder, made by us alone (O_EXCL, no link followed).
int CreateTemporary(int DirFd, const std::string& Name, std::string& Temporary) {
  for (int Round = 0; Round < MaxLockRounds; ++Round) {
    Temporary = "." + Name + "." + std::to_string(getpid()) + "." + std::to_string(std::random_device{}());
    const int Fd = openat(DirFd, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd >= 0 || errno != EEXIST) return Fd;
  }
  errno = EEXIST;
  return -1;
}

bool ReplaceWith(int DirFd, const std::string& Name, const struct stat& Original, const std::string& Bytes,
                 std::string& Reason) {
  std::string Temporary;
  TFileDescriptor Fd(CreateTemporary(DirFd, Name, Temporary));
  if (!Fd.Valid()) return Fail(Reason, "cannot create a temporary file");
  // A user may rewrite a file it does not own; the copy is then its own.
  if (Original.st_uid != geteuid() || Original.st_gid != getegid()) {
    std::ignore = fchown(Fd.Get(), Original.st_uid, Original.st_gid);
  }
  const bool Written = fchmod(Fd.Get(), Original.st_mode & 0777) == 0 && WriteAll(Fd.Get(), Bytes) &&
                       fsync(Fd.Get()) == 0 && Fd.Close() &&
                       renameat(DirFd, Temporary.c_str(), DirFd, Name.c_str()) == 0;
  if (Written) return true;
  Fail(Reason, "cannot write the new contents");
  unlinkat(DirFd, Temporary.c_str(), 0);
  return false;
}

}  // namespace

bool RewriteFileLocked(const std::string& FileName, bool CreateMissing, const TFileChange& Change,
                       std::string* Reason) {
  std::string Ignored;
  std::string& Why = Reason ? *Reason : Ignored;
  Why.clear();
  // Every step works on the folder's descriptor: the folder may be another
  // account's, which could swap names under a path between two steps.
  const std::string Directory = ExtractFilePath(FileName).empty() ? std::string(".") : ExtractFilePath(FileName);
  const std::string Name = ExtractFileName(FileName);
  TFileDescriptor Dir(open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Dir.Valid()) {
    if (errno != ENOENT && errno != ENOTDIR) return Fail(Why, "cannot open the folder");
    Why = "the folder " + Directory + " does not exist";
    return false;
  }
  if (faccessat(Dir.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return Fail(Why, "the folder is not writable");
  for (int Round = 0; Round < MaxLockRounds; ++Round) {
    std::string Refusal;
    TFileDescriptor Fd(OpenRegularFileAt(Dir.Get(), Name, O_RDONLY, CreateMissing ? PrivateFileMode : 0, Refusal));
    if (!Fd.Valid()) {
      if (errno == ENOENT && !CreateMissing) return true;
      Why = "cannot open the file: " + Refusal;
      return false;
    }
    if (!LockExclusive(Fd.Get())) return Fail(Why, "cannot lock the file");
    struct stat Locked {};
    struct stat Current {};
    if (fstat(Fd.Get(), &Locked) != 0) return Fail(Why, "cannot examine the file");
    if (fstatat(Dir.Get(), Name.c_str(), &Current, AT_SYMLINK_NOFOLLOW) != 0 || Current.st_ino != Locked.st_ino ||
        Current.st_dev != Locked.st_dev) {
      continue;
    }
    if (!MayWrite(Dir.Get(), Name, Locked)) {
      Why = "the file is read-only";
      return false;
    }
    std::string Bytes;
    if (!ReadAll(Fd.Get(), Bytes)) return Fail(Why, "cannot read the file");
    if (!Change(Bytes)) return true;
    return ReplaceWith(Dir.Get(), Name, Locked, Bytes, Why);
  }
  Why = "the file kept being replaced by another writer";
  return false;
}

std::string ReadWholeFile(const std::string& FileName, std::string* Reason) {
  std::string Ignored;
  TFileDescriptor Fd(OpenRegularFile(FileName, O_RDONLY, 0, Reason ? *Reason : Ignored));
  std::string Bytes;
  if (!Fd.Valid()) return std::string();
  if (!ReadAll(Fd.Get(), Bytes)) {
    if (Reason) *Reason = std::strerror(errno);
    return std::string();
  }
  return Bytes;
}

}  // namespace relaybird
