#include "service/account_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/exe_path.h"
#include "platform/file_modes.h"

namespace relaybird {

namespace {

constexpr mode_t TempFolderMode = 0700;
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

  // The file or folder Path itself (not a link) becomes the account's, with
  // Mode when Mode is not 0.
  void Give(const std::string& Path, mode_t Mode) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) return Fail(Path);
    if (fchown(Fd, FAccount.Uid, FAccount.Gid) != 0 || (Mode != 0 && fchmod(Fd, Mode) != 0)) Fail(Path);
    close(Fd);
  }

  // The folder and everything in it, links themselves and not their targets.
  void GiveTree(const std::string& Path, mode_t Mode) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) return Fail(Path);
    if (fchown(Fd, FAccount.Uid, FAccount.Gid) != 0 || fchmod(Fd, Mode) != 0) Fail(Path);
    GiveEntries(Fd, Path, 0);
  }

  void Say(const std::string& Line) { FLines.push_back(Line); }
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
    FLines.push_back("Cannot give " + Path + " to the account " + FAccount.User + ": " + std::strerror(errno));
  }

  const TAccount& FAccount;
  std::vector<std::string> FLines;
};

bool Inside(const std::string& Path, const std::string& Dir) {
  const std::string Folder = IncludeTrailingPathDelimiter(Dir);
  return IncludeTrailingPathDelimiter(Path).starts_with(Folder);
}

// Whether the account may create files in Dir, by its mode bits.
bool AccountMayWrite(const TAccount& Account, const std::string& Dir) {
  struct stat Info {};
  if (stat(Dir.c_str(), &Info) != 0) return false;
  if (Account.Uid == 0) return true;
  if (Info.st_uid == Account.Uid) return (Info.st_mode & S_IWUSR) && (Info.st_mode & S_IXUSR);
  int Count = 64;
  std::vector<gid_t> Groups(static_cast<std::size_t>(Count));
  if (getgrouplist(Account.User.c_str(), Account.Gid, Groups.data(), &Count) < 0) {
    Groups.resize(static_cast<std::size_t>(Count));
    getgrouplist(Account.User.c_str(), Account.Gid, Groups.data(), &Count);
  }
  Groups.resize(static_cast<std::size_t>(Count));
  for (const gid_t Group : Groups)
    if (Group == Info.st_gid) return (Info.st_mode & S_IWGRP) && (Info.st_mode & S_IXGRP);
  return (Info.st_mode & S_IWOTH) && (Info.st_mode & S_IXOTH);
}

// A folder of the service: its own when it lies in the program's folder or
// is made here, else left alone.
void GiveFolder(TGiver& Giver, const TAccount& Account, const std::string& Folder, const std::string& ProgramDir,
                mode_t Mode) {
  const std::string Dir = ExcludeTrailingPathDelimiters(Folder);
  if (Dir.empty()) return;
  const bool Made = !DirectoryExists(Dir) && ForceDirectoriesWithMode(Dir, Mode);
  if (Made || Inside(Dir, ProgramDir)) {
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
  TGiver Giver(Account);
  Giver.Give(Files.SettingsFile, PrivateFileMode);
  // Made now, the error log needs no right to the program's folder later.
  const std::string ErrorLog = IncludeTrailingPathDelimiter(Files.ProgramDir) + "Relaybird_Errors.log";
  const int ErrorLogFd = OpenCreatingWithMode(ErrorLog, O_WRONLY | O_CLOEXEC | O_NOFOLLOW, LogFileMode);
  if (ErrorLogFd >= 0) close(ErrorLogFd);
  Giver.Give(ErrorLog, LogFileMode);
  GiveFolder(Giver, Account, Files.LogDir, Files.ProgramDir, LogFolderMode);
  GiveFolder(Giver, Account, Files.TempDir, Files.ProgramDir, TempFolderMode);
  // The settings file is rewritten by renaming a new copy over it.
  const group* Group = getgrgid(Account.Gid);
  if (Group && User == Group->gr_name) {
    struct stat Info {};
    const std::string Dir = ExcludeTrailingPathDelimiters(Files.ProgramDir);
    if (stat(Dir.c_str(), &Info) != 0 || chown(Dir.c_str(), static_cast<uid_t>(-1), Account.Gid) != 0 ||
        chmod(Dir.c_str(), (Info.st_mode & 07777) | S_IRWXG | S_ISVTX) != 0)
      Giver.Say("Cannot give the folder " + Dir + " to the group " + User + ": " + std::strerror(errno));
  } else if (!AccountMayWrite(Account, Files.ProgramDir)) {
    Giver.Say("The account " + User + " has no group of its own: it cannot rewrite the settings file in " +
              Files.ProgramDir);
  }
  return Giver.Lines();
}

}  // namespace relaybird
