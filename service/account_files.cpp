#include "service/account_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/account_folders.h"
#include "platform/exe_path.h"
#include "platform/file_modes.h"

namespace relaybird {

namespace {

// Deeper trees are left as they are rather than running out of descriptors.
constexpr int MaxDepth = 64;

struct TAccount {
  std::string User;
  uid_t Uid;
  gid_t Gid;
};

struct TDirCloser {
  void operator()(DIR* Handle) const { closedir(Handle); }
};

class TGiver {
 public:
  explicit TGiver(const TAccount& Account) : FAccount(Account) {}

  // The regular file Path itself becomes the account's, with Mode; a file
  // that is missing is made empty.
  void GiveFile(const std::string& Path, mode_t Mode) {
    std::string Reason;
    const int Fd = OpenRegularFile(Path, O_RDONLY, Mode, Reason);
    if (Fd < 0) return Say("Cannot give " + Path + " to the account " + FAccount.User + ": " + Reason);
    if (fchown(Fd, FAccount.Uid, FAccount.Gid) != 0 || fchmod(Fd, Mode) != 0) Fail(Path);
    close(Fd);
  }

  // The folder and everything in it, links themselves and not their targets.
  void GiveTree(const std::string& Path, mode_t Mode) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) return Fail(Path);
    if (fchown(Fd, FAccount.Uid, FAccount.Gid) != 0 || fchmod(Fd, Mode) != 0) Fail(Path);
    GiveEntries(Fd, Path, 0);
  }

  // A folder given twice (the temporary folder inside the account's) tells
  // its findings once.
  void Say(const std::string& Line) {
    if (std::find(FLines.begin(), FLines.end(), Line) == FLines.end()) FLines.push_back(Line);
  }
  std::vector<std::string> Lines() const { return FLines; }

 private:
  // Takes over Fd.
  void GiveEntries(int Fd, const std::string& Path, int Depth) {
    const std::unique_ptr<DIR, TDirCloser> Handle(fdopendir(Fd));
    if (!Handle) {
      close(Fd);
      return Fail(Path);
    }
    while (const dirent* Entry = readdir(Handle.get())) {
      const std::string Name = Entry->d_name;
      if (Name == "." || Name == "..") continue;
      const int DirFd = dirfd(Handle.get());
      struct stat Info {};
      if (fstatat(DirFd, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(Info.st_mode) && Info.st_nlink > 1) {
        Say("Not given to the account " + FAccount.User + ": " + Path + "/" + Name +
            " has other names (hard links)");
        continue;
      }
      if (fchownat(DirFd, Name.c_str(), FAccount.Uid, FAccount.Gid, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(Path + "/" + Name);
        continue;
      }
      if (Depth >= MaxDepth) continue;
      const int Sub = openat(DirFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (Sub >= 0) GiveEntries(Sub, Path + "/" + Name, Depth + 1);
    }
  }

  void Fail(const std::string& Path) {
    Say("Cannot give " + Path + " to the account " + FAccount.User + ": " + std::strerror(errno));
  }

  const TAccount& FAccount;
  std::vector<std::string> FLines;
};

bool Inside(const std::string& Path, const std::string& Dir) {
  const std::string Folder = IncludeTrailingPathDelimiter(Dir);
  return IncludeTrailingPathDelimiter(Path).starts_with(Folder);
}

std::vector<gid_t> GroupsOf(const TAccount& Account) {
  int Count = 64;
  std::vector<gid_t> Groups(static_cast<std::size_t>(Count));
  if (getgrouplist(Account.User.c_str(), Account.Gid, Groups.data(), &Count) < 0) {
    Groups.resize(static_cast<std::size_t>(Count));
    getgrouplist(Account.User.c_str(), Account.Gid, Groups.data(), &Count);
  }
  Groups.resize(static_cast<std::size_t>(Count));
  return Groups;
}

// Whether the account has the rights Wanted (a mix of S_IRWXO bits) on the
// entry Info, by its mode bits.
bool AccountMay(const TAccount& Account, const struct stat& Info, mode_t Wanted) {
  if (Account.Uid == 0) return true;
  if (Info.st_uid == Account.Uid) return ((Info.st_mode >> 6) & Wanted) == Wanted;
  for (const gid_t Group : GroupsOf(Account))
    if (Group == Info.st_gid) return ((Info.st_mode >> 3) & Wanted) == Wanted;
  return (Info.st_mode & Wanted) == Wanted;
}

bool AccountMayWrite(const TAccount& Account, const std::string& Dir) {
  struct stat Info {};
  return stat(Dir.c_str(), &Info) == 0 && AccountMay(Account, Info, S_IWOTH | S_IXOTH);
}

// The first folder on the way to Dir that the account may not pass through;
// empty when it reaches Dir.
std::string ClosedOnTheWay(const TAccount& Account, const std::string& Dir) {
  std::string Path;
  std::size_t Start = 0;
  while (Start != std::string::npos) {
    const std::size_t End = Dir.find('/', Start + 1);
    Path = Dir.substr(0, End == std::string::npos ? Dir.size() : End);
    if (Path.empty()) Path = "/";
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) return std::string();
    if (!AccountMay(Account, Info, S_IXOTH)) {
      char Mode[8];
      std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Info.st_mode & 07777));
      const passwd* Owner = getpwuid(Info.st_uid);
      return Path + " (mode " + Mode + ", owner " + (Owner ? Owner->pw_name : std::to_string(Info.st_uid)) + ")";
    }
    Start = End;
  }
  return std::string();
}

// A folder of the service: made when missing, with parents the account can
// pass through; its own when it lies in the account's folder or is made here,
// else left alone.
void GiveFolder(TGiver& Giver, const TAccount& Account, const std::string& Folder, const std::string& DataDir,
                mode_t Mode) {
  const std::string Dir = ExcludeTrailingPathDelimiters(Folder);
  if (Dir.empty()) return;
  const bool Made = !DirectoryExists(Dir) && ForceDirectoriesWithMode(ExtractFilePath(Dir), ReachableFolderMode) &&
                    ForceDirectoriesWithMode(Dir, Mode);
  if (const std::string Closed = ClosedOnTheWay(Account, ExcludeTrailingPathDelimiters(ExtractFilePath(Dir)));
      !Closed.empty()) {
    Giver.Say("The account " + Account.User + " cannot reach the folder " + Dir + ": " + Closed +
              " is closed to it");
  } else if (Made || Inside(Dir, DataDir)) {
    Giver.GiveTree(Dir, Mode);
  } else if (!AccountMayWrite(Account, Dir)) {
    Giver.Say("The account " + Account.User + " cannot write the folder " + Dir + ": give it the folder");
  }
}

}  // namespace

std::vector<std::string> GiveToServiceAccount(const std::string& User, const TServiceFiles& Files) {
  if (User.empty()) return {};
  const passwd* Entry = getpwnam(User.c_str());
  if (!Entry) return {"The account " + User + " does not exist: the service cannot start under it"};
  const TAccount Account{User, Entry->pw_uid, Entry->pw_gid};
  if (Account.Uid == geteuid()) return {};
  if (ExcludeTrailingPathDelimiters(Files.DataDir) == ExcludeTrailingPathDelimiters(Files.ProgramDir)) {
    return {"The settings file lies in the program's folder " + Files.ProgramDir +
            ", which the account " + User + " must not write: name a folder of its own as DataDir in " +
            IncludeTrailingPathDelimiter(Files.ProgramDir) + FoldersFileName};
  }
  TGiver Giver(Account);
  GiveFolder(Giver, Account, Files.DataDir, Files.DataDir, LogFolderMode);
  GiveFolder(Giver, Account, Files.LogDir, Files.DataDir, LogFolderMode);
  GiveFolder(Giver, Account, Files.TempDir, Files.DataDir, TempFolderMode);
  if (Giver.Lines().empty()) {
    Giver.GiveFile(Files.SettingsFile, PrivateFileMode);
    Giver.GiveFile(IncludeTrailingPathDelimiter(Files.DataDir) + "Relaybird_Errors.log", LogFileMode);
  }
  return Giver.Lines();
}

}  // namespace relaybird
