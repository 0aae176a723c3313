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
  // Fd (taken over) is the folder Path, opened without following links.
  void GiveTree(int Fd, const std::string& Path, mode_t Mode) {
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

struct TFdCloser {
  int Fd;
  ~TFdCloser() {
    if (Fd >= 0) close(Fd);
  }
};

// Dir, opened one component at a time from "/" without following any link;
// with Create, missing folders are made on the way (parents the account may
// pass through, the last with Mode). -1 with Reason when Dir is not absolute,
// has "." or ".." in it, passes a link or cannot be opened; Missing when a
// folder on the way does not exist.
int OpenFolderNoLinks(const std::string& Dir, bool Create, mode_t Mode, bool& Missing, std::string& Reason) {
  Missing = false;
  if (!Dir.starts_with('/')) {
    Reason = "it is not a full path";
    return -1;
  }
  std::vector<std::string> Names;
  for (std::size_t Start = 1; Start <= Dir.size();) {
    std::size_t End = Dir.find('/', Start);
    if (End == std::string::npos) End = Dir.size();
    const std::string Name = Dir.substr(Start, End - Start);
    if (Name == "." || Name == "..") {
      Reason = "it has \"" + Name + "\" in it";
      return -1;
    }
    if (!Name.empty()) Names.push_back(Name);
    Start = End + 1;
  }
  int Fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string Path;
  for (std::size_t I = 0; I < Names.size() && Fd >= 0; ++I) {
    const TFdCloser Parent{Fd};
    Path += "/" + Names[I];
    Fd = openat(Parent.Fd, Names[I].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0 && errno == ENOENT && Create) {
      const bool Last = I + 1 == Names.size();
      if (mkdirat(Parent.Fd, Names[I].c_str(), 0700) != 0 && errno != EEXIST) {
        Reason = Path + " cannot be made: " + std::strerror(errno);
        return -1;
      }
      Fd = openat(Parent.Fd, Names[I].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (Fd >= 0 && fchmod(Fd, Last ? Mode : ReachableFolderMode) != 0) {
        Reason = Path + ": " + std::strerror(errno);
        close(Fd);
        return -1;
      }
    }
    if (Fd < 0) {
      struct stat Info {};
      const bool Link = fstatat(Parent.Fd, Names[I].c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(Info.st_mode);
      Missing = errno == ENOENT;
      Reason = Link ? Path + " is a symbolic link" : Path + ": " + std::strerror(errno);
      return -1;
    }
  }
  return Fd;
}

bool Below(const std::string& Dir, const std::string& Root) {
  const std::string Folder = ExcludeTrailingPathDelimiters(Root);
  return !Folder.empty() && (Dir == Folder || Inside(Dir, Folder));
}

// A folder of the service. Only a folder in the account's own folders (DataDir,
// the log folder of the installation) is made when missing and given to it
// with what it holds; any other must exist and be writable by the account.
// Nothing is followed through a link on the way.
void GiveFolder(TGiver& Giver, const TAccount& Account, const std::string& Folder, const TServiceFiles& Files,
                mode_t Mode) {
  const std::string Dir = ExcludeTrailingPathDelimiters(Folder);
  if (Dir.empty()) return;
  const bool Own = Below(Dir, Files.DataDir) || Below(Dir, Files.LogRoot);
  bool Missing = false;
  std::string Reason;
  const TFdCloser Opened{OpenFolderNoLinks(Dir, Own, Mode, Missing, Reason)};
  if (Opened.Fd < 0) {
    if (!Own && Missing)
      return Giver.Say("The folder " + Dir + " does not exist and is not made: it lies outside the account's folders " +
                       ExcludeTrailingPathDelimiters(Files.DataDir) +
                       (Files.LogRoot.empty() ? "" : " and " + ExcludeTrailingPathDelimiters(Files.LogRoot)) +
                       "; make it and give it to the account " + Account.User);
    return Giver.Say("The folder " + Dir + " is refused: " + Reason);
  }
  if (const std::string Closed = ClosedOnTheWay(Account, ExcludeTrailingPathDelimiters(ExtractFilePath(Dir)));
      !Closed.empty()) {
    Giver.Say("The account " + Account.User + " cannot reach the folder " + Dir + ": " + Closed +
              " is closed to it");
  } else if (Own) {
    Giver.GiveTree(dup(Opened.Fd), Dir, Mode);
  } else if (!AccountMayWrite(Account, Dir)) {
    Giver.Say("The account " + Account.User + " cannot write the folder " + Dir + ": give it the folder");
  }
}

// A service under root after one under an account: the account's folders
// that exist become root's again. Root's unit keeps no capability to write
// another account's folder, and the account would keep its hold on what
// root writes there.
std::vector<std::string> TakeBackForRoot(const TServiceFiles& Files) {
  const TAccount Root{"root", 0, 0};
  TGiver Giver(Root);
  for (const std::string& Folder : {Files.DataDir, Files.LogDir, Files.TempDir}) {
    const std::string Dir = ExcludeTrailingPathDelimiters(Folder);
    if (Dir.empty() || !(Below(Dir, Files.DataDir) || Below(Dir, Files.LogRoot))) continue;
    bool Missing = false;
    std::string Reason;
    const TFdCloser Opened{OpenFolderNoLinks(Dir, false, 0, Missing, Reason)};
    struct stat Info {};
    if (Opened.Fd < 0) {
      if (!Missing) Giver.Say("The folder " + Dir + " is refused: " + Reason);
    } else if (fstat(Opened.Fd, &Info) == 0) {
      Giver.GiveTree(dup(Opened.Fd), Dir, Info.st_mode & 07777);
    }
  }
  return Giver.Lines();
}

}  // namespace

std::vector<std::string> GiveToServiceAccount(const std::string& User, const TServiceFiles& Files) {
  const bool ForRoot = User.empty() || User == "root";
  if (ForRoot && geteuid() != 0) return {};
  if (ForRoot) {
    if (ExcludeTrailingPathDelimiters(Files.DataDir) == ExcludeTrailingPathDelimiters(Files.ProgramDir)) return {};
    return TakeBackForRoot(Files);
  }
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
  GiveFolder(Giver, Account, Files.DataDir, Files, LogFolderMode);
  GiveFolder(Giver, Account, Files.LogDir, Files, LogFolderMode);
  GiveFolder(Giver, Account, Files.TempDir, Files, TempFolderMode);
  if (Giver.Lines().empty()) {
    Giver.GiveFile(Files.SettingsFile, PrivateFileMode);
    Giver.GiveFile(IncludeTrailingPathDelimiter(Files.DataDir) + "Relaybird_Errors.log", LogFileMode);
  }
  return Giver.Lines();
}

}  // namespace relaybird
