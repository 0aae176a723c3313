// The files and folders of the service given to the account of its unit;
// needs root, as installing does.
#include "service/account_files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/exe_path.h"
#include "test_support.h"

namespace relaybird {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteFileBytes;

// lstat reports on a symbolic link itself, so the tests can check that a link changed owner while
// its target did not.
struct stat Info(const std::string& Path) {
  struct stat Result {};
  // EXPECT is used here rather than ASSERT, because gtest's fatal assertions only work in
  // functions returning void. A failed call yields the zeroed result.
  EXPECT_EQ(lstat(Path.c_str(), &Result), 0) << Path;
  return Result;
}

class ServiceAccountFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body.
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another account needs root";
    const passwd* Daemon = getpwnam("daemon");
    ASSERT_NE(Daemon, nullptr);
    // The daemon account is the one given the files in every test here.
    DaemonUid = Daemon->pw_uid;
    // The account must reach its folders: the test's own folder is 0700.
    fs::permissions(Root.Path(), fs::perms(0755));
    fs::create_directories(App());
    // The stale file in Temp/MAIL and the link beside it let the tests check that what lies inside
    // Temp is given too and that links are not followed.
    fs::create_directories(Data() + "Temp/MAIL");
    fs::permissions(App(), fs::perms(0755));
    WriteFileBytes(Data() + "Relaybird.ini", "[Service]\r\n");
    fs::permissions(Data() + "Relaybird.ini", fs::perms(0644));
    WriteFileBytes(Data() + "Temp/MAIL/old.tmp", "old");
    WriteFileBytes(Root.Path() + "outside.txt", "not the service's");
    // The link points outside the service's folders, at a file root owns.
    fs::create_symlink(Root.Path() + "outside.txt", Data() + "Temp/MAIL/link");
  }
  std::string App() const { return Root.Path() + "app/"; }
  std::string Data() const { return Root.Path() + "var/lib/relaybird/"; }
  std::string Logs() const { return Root.Path() + "srv/log/"; }
  // Only the log folder varies between tests. The settings file is always Relaybird.ini in Data(),
  // and Logs() is the second account folder named in the refusal messages.
  TServiceFiles Files(const std::string& LogDir) const {
    return {App(), Data(), Data() + "Relaybird.ini", LogDir, Data() + "Temp/", Logs()};
  }

  TTempDir Root;
  uid_t DaemonUid = 0;
};

TEST_F(ServiceAccountFiles, TheAccountGetsItsFolderAndFilesAndTheProgramFolderStaysRoots) {
  // An empty list of lines means everything was given without complaint.
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(Data() + "Log/")), std::vector<std::string>{});

  struct TExpected {
    std::string Path;
    mode_t Mode;
  };
  // The errors log and the Log folder are not made in SetUp, so these entries also show that the
  // call creates them.
  const TExpected Given[] = {{Data(), 0750},          {Data() + "Relaybird.ini", 0600},
                             {Data() + "Relaybird_Errors.log", 0640}, {Data() + "Log", 0750},
                             {Data() + "Temp", 0700}};
  for (const TExpected& Entry : Given) {
    SCOPED_TRACE(Entry.Path);
    EXPECT_EQ(Info(Entry.Path).st_uid, DaemonUid);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    EXPECT_EQ(Info(Entry.Path).st_mode & 07777, Entry.Mode);
  }
  EXPECT_EQ(Info(Data() + "Temp/MAIL/old.tmp").st_uid, DaemonUid);
  // The link itself changes owner; the next line checks that its target did not.
  EXPECT_EQ(Info(Data() + "Temp/MAIL/link").st_uid, DaemonUid);
  EXPECT_EQ(Info(Root.Path() + "outside.txt").st_uid, 0u) << "a link is not followed";
  // Root's program loads code from its folder: it is never given away.
  const struct stat Program = Info(App());
  EXPECT_EQ(Program.st_uid, 0u);
  EXPECT_EQ(Program.st_gid, 0u);
  EXPECT_EQ(Program.st_mode & 07777, 0755u);
}

TEST_F(ServiceAccountFiles, AHardLinkInTheAccountsFolderIsNotGiven) {
  // The hard link shares the inode of outside.txt, so giving it away would hand root's file to the
  // account.
  ASSERT_EQ(link((Root.Path() + "outside.txt").c_str(), (Data() + "Temp/hard").c_str()), 0);
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(Data() + "Log/")),
            std::vector<std::string>{"Not given to the account daemon: " + Data() + "Temp/hard has other names (hard links)"});
  // After the refusal, the shared inode still belongs to root.
  EXPECT_EQ(Info(Root.Path() + "outside.txt").st_uid, 0u);
}

TEST_F(ServiceAccountFiles, MissingParentsAreMadePassableAndAClosedOneIsRefused) {
  const std::string Log = Root.Path() + "srv/log/relaybird";
  // srv and srv/log do not exist yet; the call makes them with mode 0755 so the account can pass
  // through to its log folder.
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(Log + "/")), std::vector<std::string>{});
  EXPECT_EQ(Info(Root.Path() + "srv").st_mode & 07777, 0755u);
  EXPECT_EQ(Info(Root.Path() + "srv/log").st_mode & 07777, 0755u);
  EXPECT_EQ(Info(Log).st_uid, DaemonUid);

  const std::string Closed = Logs() + "closed";
  fs::create_directory(Closed);
  // A root-owned folder with mode 0700 on the way blocks the account, so the call refuses and
  // names the mode and owner in the reason.
  fs::permissions(Closed, fs::perms(0700));
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(Closed + "/log/")),
            std::vector<std::string>{"The account daemon cannot reach the folder " + Closed + "/log: " + Closed +
                                     " (mode 0700, owner root) is closed to it"});
}

TEST_F(ServiceAccountFiles, WhatTheAccountCannotUseIsRefusedWithTheReason) {
  const std::string Shared = Root.Path() + "shared-log";
  fs::create_directory(Shared);
  fs::permissions(Shared, fs::perms(0755));
  // Shared already exists outside both account folders, so it is refused instead of given, and its
  // owner and mode stay as they were.
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(Shared + "/")),
            std::vector<std::string>{"The account daemon cannot write the folder " + Shared + ": give it the folder"});
  EXPECT_EQ(Info(Shared).st_uid, 0u);
  EXPECT_EQ(Info(Shared).st_mode & 07777, 0755u);

  TServiceFiles BesideTheProgram = Files(Data() + "Log/");
  // With DataDir pointing at the program folder, the call refuses, and the checks below show that
  // folder's mode is unchanged.
  BesideTheProgram.DataDir = App();
  EXPECT_EQ(GiveToServiceAccount("daemon", BesideTheProgram),
            std::vector<std::string>{"The settings file lies in the program's folder " + App() +
                                     ", which the account daemon must not write: name a folder of its own as "
                                     "DataDir in " + App() + "Relaybird.paths"});
  EXPECT_EQ(Info(App()).st_mode & 07777, 0755u);
}

// The account writes its settings file: any folder it names there must not
// become its own, nor be made where it chooses.
TEST_F(ServiceAccountFiles, AFolderOutsideTheAccountsOrReachedThroughALinkOrDotsIsRefused) {
  const std::string Secret = Root.Path() + "rootonly";
  fs::create_directory(Secret);
  fs::permissions(Secret, fs::perms(0700));
  WriteFileBytes(Secret + "/file", "root's");
  fs::create_symlink(Root.Path(), Data() + "up");
  const std::string Elsewhere = Root.Path() + "etc/drop-in.d";
  struct TCase {
    std::string Folder;
    std::string Line;
  };
  // Each case names a log folder the call must refuse: dot components, paths through the symbolic
  // link up, and a missing folder outside Data() and Logs().
  const TCase Cases[] = {
      {Data() + "../rootonly/", "The folder " + Data() + "../rootonly is refused: it has \"..\" in it"},
      {Data() + "./Log/", "The folder " + Data() + "./Log is refused: it has \".\" in it"},
      {Data() + "up/rootonly/", "The folder " + Data() + "up/rootonly is refused: " + Data() + "up is a symbolic link"},
      {Data() + "up/rootonly/new/", "The folder " + Data() + "up/rootonly/new is refused: " + Data() + "up is a symbolic link"},
      {Elsewhere + "/", "The folder " + Elsewhere + " does not exist and is not made: it lies outside the account's "
                        "folders " + ExcludeTrailingPathDelimiters(Data()) + " and " + ExcludeTrailingPathDelimiters(Logs()) +
                        "; make it and give it to the account daemon"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    EXPECT_EQ(GiveToServiceAccount("daemon", Files(Case.Folder)), std::vector<std::string>{Case.Line});
    // These checks run after every case: nothing under the root-only folder changed owner or was
    // made, and the etc folder was not created.
    EXPECT_EQ(Info(Secret).st_uid, 0u);
    EXPECT_EQ(Info(Secret + "/file").st_uid, 0u);
    EXPECT_FALSE(fs::exists(Secret + "/new"));
    EXPECT_FALSE(fs::exists(Root.Path() + "etc"));
  }
}

// The service went from an account back to root: its folders are root's
// again, their modes as they were, and nothing behind a link changes hands.
TEST_F(ServiceAccountFiles, ARootServiceTakesTheAccountsFoldersBack) {
  ASSERT_EQ(GiveToServiceAccount("daemon", Files(Data() + "Log/")), std::vector<std::string>{});
  WriteFileBytes(Data() + "Log/RelaybirdSrv_1.log", "a day's log");
  // lchown gives the log file to the account, as if the service running under it had written it.
  ASSERT_EQ(lchown((Data() + "Log/RelaybirdSrv_1.log").c_str(), DaemonUid, DaemonUid), 0);
  // outside.txt now belongs to the account, so a return to root that followed the link would show
  // root owning it.
  ASSERT_EQ(chown((Root.Path() + "outside.txt").c_str(), DaemonUid, DaemonUid), 0);

  // Both the empty name and root stand for a service running as root.
  for (const char* User : {"", "root"}) {
    SCOPED_TRACE(User);
    EXPECT_EQ(GiveToServiceAccount(User, Files(Data() + "Log/")), std::vector<std::string>{});
    for (const std::string& Path : {Data(), Data() + "Relaybird.ini", Data() + "Relaybird_Errors.log", Data() + "Log",
                                    Data() + "Log/RelaybirdSrv_1.log", Data() + "Temp", Data() + "Temp/MAIL/old.tmp",
                                    Data() + "Temp/MAIL/link"}) {
      EXPECT_EQ(Info(Path).st_uid, 0u) << Path;
      EXPECT_EQ(Info(Path).st_gid, 0u) << Path;
    }
    // Ownership returns to root, but the modes stay as they were set when the folders were given
    // to the account.
    EXPECT_EQ(Info(Data()).st_mode & 07777, 0750u);
    EXPECT_EQ(Info(Data() + "Relaybird.ini").st_mode & 07777, 0600u);
    EXPECT_EQ(Info(Data() + "Temp").st_mode & 07777, 0700u);
    EXPECT_EQ(Info(Root.Path() + "outside.txt").st_uid, DaemonUid) << "a link is not followed";
  }
}

TEST_F(ServiceAccountFiles, NothingChangesForTheInstallingAccountOrAnUnknownOne) {
  struct TCase {
    const char* User;
    std::vector<std::string> Lines;
  };
  // The empty name and root change nothing on a fresh setup. An unknown account yields one line
  // and also changes nothing.
  const TCase Cases[] = {
      {"", {}},
      {"root", {}},
      {"no-such-account-here", {"The account no-such-account-here does not exist: the service cannot start under it"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.User);
    EXPECT_EQ(GiveToServiceAccount(Case.User, Files(Data() + "Log/")), Case.Lines);
    EXPECT_EQ(Info(Data() + "Relaybird.ini").st_uid, 0u);
    EXPECT_EQ(Info(Data() + "Relaybird.ini").st_mode & 07777, 0644u);
    // The Log folder is not even made when nothing is to be given.
    EXPECT_FALSE(fs::exists(Data() + "Log"));
  }
}

}  // namespace
}  // namespace relaybird
