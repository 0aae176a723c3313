/*
 * Deletes the files below a folder and claims a folder for the running user, working from
 * descriptors and lstat so that a symbolic link is never followed. DeleteFilesInside opens the
 * folder once and hands its descriptor to TCleanup, whose Empty and Remove call each other down
 * the tree, each level opening the next with openat from its parent's descriptor. TCleanup keeps
 * the first failure's text in the caller's string and carries on, so one failed entry does not
 * stop the rest. TakeOwnFolder checks the kind and the owner with lstat, making the folder first
 * when it is missing.
 */
#include "core/folder_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/exe_path.h"
#include "platform/file_modes.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

// Deeper trees are left as they are rather than running out of descriptors.
constexpr int MaxDepth = 64;

// O_NOFOLLOW makes open fail when the last name is a link, O_DIRECTORY when it is not a folder;
// O_CLOEXEC keeps the descriptor out of any program started later.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Gives a readable owner for messages: the account name when the password database knows the uid,
// else the number.
std::string UserNameOf(uid_t Uid) {
  const passwd* Entry = getpwuid(Uid);
  return Entry ? std::string("user ") + Entry->pw_name : "user id " + std::to_string(Uid);
}

struct TDirCloser {
  void operator()(DIR* Handle) const { closedir(Handle); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

class TCleanup {
 public:
  TCleanup(dev_t Device, std::string& Reason) : FDevice(Device), FReason(Reason) {}

  // Takes over Fd, an open folder.
  void Empty(int Fd, const std::string& Shown, int Depth) {
    // On success the DIR takes over Fd and closedir closes it; on failure Fd is still open, so it
    // is closed here.
    TDirHandle Handle(fdopendir(Fd));
    if (!Handle) {
      close(Fd);
      Fail(Shown, "cannot list");
      return;
    }
    // The names first: removing while reading may skip entries.
    std::vector<std::string> Names;
    while (const dirent* Entry = readdir(Handle.get())) {
      const std::string Name = Entry->d_name;
      if (Name != "." && Name != "..") Names.push_back(Name);
    }
    // Entries are removed relative to this descriptor, so a parent renamed or replaced meanwhile
    // does not redirect the deletes.
    const int DirFd = dirfd(Handle.get());
    for (const std::string& Name : Names) Remove(DirFd, Name, Shown + "/" + Name, Depth);
  }

  bool Failed() const { return FFailed; }

 private:
  void Remove(int DirFd, const std::string& Name, const std::string& Shown, int Depth) {
    struct stat Info {};
    // ENOENT means the entry went away after the listing, which does not count as a failure.
    if (fstatat(DirFd, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Fail(Shown, "cannot examine");
      return;
    }
    if (S_ISDIR(Info.st_mode)) {
      // A folder on another file system or beyond MaxDepth is left without a word and does not
      // make the call fail.
      if (Info.st_dev != FDevice || Depth >= MaxDepth) return;
      const int Sub = openat(DirFd, Name.c_str(), FolderFlags);
      if (Sub < 0) {
        Fail(Shown, "cannot open");
        return;
      }
      // What was opened must be what was examined, not a folder swapped in.
      struct stat Opened {};
      // A mismatch is skipped without being counted as a failure.
      if (fstat(Sub, &Opened) != 0 || Opened.st_dev != Info.st_dev || Opened.st_ino != Info.st_ino) {
        close(Sub);
        return;
      }
      Empty(Sub, Shown, Depth + 1);
      return;
    }
    // Fifos, sockets and devices are left alone and not reported.
    if (!S_ISREG(Info.st_mode) && !S_ISLNK(Info.st_mode)) return;
    // unlinkat never follows the last name: a link put here meanwhile is
    // itself removed, and a folder is refused.
    if (unlinkat(DirFd, Name.c_str(), 0) != 0 && errno != ENOENT) Fail(Shown, "cannot delete");
  }

  void Fail(const std::string& Shown, const char* Step) {
    // Only the first failure is worded. errno must still hold the failed call's code when Fail is
    // reached.
    if (!FFailed) FReason = std::string(Step) + " " + Shown + ": " + std::strerror(errno);
    FFailed = true;
  }

  dev_t FDevice;
  std::string& FReason;
  bool FFailed = false;
};

}  // namespace

bool DeleteFilesInside(const std::string& Dir, std::string* Reason) noexcept {
  try {
    std::string Ignored;
    // With no Reason given, messages go to a local string, so the code below needs no null checks.
    std::string& Why = Reason ? *Reason : Ignored;
    Why.clear();
    // Trailing delimiters are stripped because a name ending in '/' is resolved through a link,
    // which would get past O_NOFOLLOW.
    const std::string Folder = ExcludeTrailingPathDelimiters(Dir);
    if (Trim(Folder).empty()) {
      Why = "no folder given";
      return false;
    }
    const int Fd = open(Folder.c_str(), FolderFlags);
    if (Fd < 0) {
      // errno is saved before lstat runs. lstat only chooses the wording: a link makes open fail
      // because of O_NOFOLLOW.
      const int Error = errno;
      struct stat Link {};
      Why = lstat(Folder.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode)
                ? Folder + " is a symbolic link, which is not followed"
                : "cannot open " + Folder + ": " + std::strerror(Error);
      return false;
    }
    struct stat Info {};
    if (fstat(Fd, &Info) != 0) {
      Why = "cannot examine " + Folder + ": " + std::strerror(errno);
      close(Fd);
      return false;
    }
    // Dir's device bounds the walk to its own file system.
    TCleanup Cleanup(Info.st_dev, Why);
    Cleanup.Empty(Fd, Folder, 0);
    return !Cleanup.Failed();
  } catch (...) {
    return false;
  }
}

TOwnFolder TakeOwnFolder(const std::string& Dir, mode_t Mode, std::string& Reason) noexcept {
  try {
    const std::string Folder = ExcludeTrailingPathDelimiters(Dir);
    struct stat Info {};
    TOwnFolder Outcome = TOwnFolder::Existing;
    // lstat, not stat, so a link standing in Dir's place is seen as a link.
    if (lstat(Folder.c_str(), &Info) != 0) {
      if (errno != ENOENT) {
        Reason = std::strerror(errno);
        return TOwnFolder::Refused;
      }
      // If mkdir fails, for instance because something appeared at the name meanwhile, Outcome
      // stays Existing, and the second lstat checks whatever is there like any existing entry.
      ForceDirectoriesWithMode(ExtractFilePath(Folder), Mode);
      if (mkdir(Folder.c_str(), Mode) == 0) Outcome = TOwnFolder::Made;
      if (lstat(Folder.c_str(), &Info) != 0) {
        Reason = std::strerror(errno);
        return TOwnFolder::Refused;
      }
    }
    if (S_ISLNK(Info.st_mode) || !S_ISDIR(Info.st_mode)) {
      Reason = S_ISLNK(Info.st_mode) ? "a symbolic link, which is not followed" : "not a folder";
      return TOwnFolder::Refused;
    }
    // The owner must be the effective uid. A folder made by another account, say in /tmp, is
    // refused even when its mode would let this user write.
    if (Info.st_uid != geteuid()) {
      Reason = "it belongs to " + UserNameOf(Info.st_uid) + ", not to " + UserNameOf(geteuid());
      return TOwnFolder::Refused;
    }
    // A lax umask must not open a new folder to others.
    if (Outcome == TOwnFolder::Made) {
      // The mode is set through a descriptor opened without following links, so a link swapped in
      // after the checks is not changed.
      const int Fd = open(Folder.c_str(), FolderFlags);
      if (Fd >= 0) {
        fchmod(Fd, Mode);
        close(Fd);
      }
    }
    return Outcome;
  } catch (const std::exception& Error) {
    Reason = Error.what();
    return TOwnFolder::Refused;
  }
}

}  // namespace relaybird
