// The files and folders of the service given to the account of its unit;
// needs root, as installing does.
#include "service/account_files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace relaybird {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteFileBytes;

struct stat Info(const std::string& Path) {
  struct stat Result {};
  EXPECT_EQ(lstat(Path.c_str(), &Result), 0) << Path;
  return Result;
}

class ServiceAccountFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another account needs root";
    const passwd* Daemon = getpwnam("daemon");
    ASSERT_NE(Daemon, nullptr);
    DaemonUid = Daemon->pw_uid;
    DaemonGid = Daemon->pw_gid;
    fs::create_directories(App() + "Temp/MAIL");
    fs::permissions(App(), fs::perms(0755));
    WriteFileBytes(App() + "Relaybird.ini", "[Service]\r\n");
    fs::permissions(App() + "Relaybird.ini", fs::perms(0644));
    WriteFileBytes(App() + "Temp/MAIL/old.tmp", "old");
    WriteFileBytes(Root.Path() + "outside.txt", "not the service's");
    fs::create_symlink(Root.Path() + "outside.txt", App() + "Temp/MAIL/link");
  }
  std::string App() const { return Root.Path() + "app/"; }
  TServiceFiles Files(const std::string& LogDir) const {
    return {App(), App() + "Relaybird.ini", LogDir, App() + "Temp/"};
  }

  TTempDir Root;
  uid_t DaemonUid = 0;
  gid_t DaemonGid = 0;
};

TEST_F(ServiceAccountFiles, TheAccountGetsItsFilesAndFoldersAndNobodyElseReadsThem) {
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(App() + "Log/")), std::vector<std::string>{});

  const struct stat Settings = Info(App() + "Relaybird.ini");
  EXPECT_EQ(Settings.st_uid, DaemonUid);
  EXPECT_EQ(Settings.st_mode & 07777, 0600u);
  const struct stat ErrorLog = Info(App() + "Relaybird_Errors.log");
  EXPECT_EQ(ErrorLog.st_uid, DaemonUid);
  EXPECT_EQ(ErrorLog.st_mode & 07777, 0640u);
  const struct stat Log = Info(App() + "Log");
  EXPECT_EQ(Log.st_uid, DaemonUid);
  EXPECT_EQ(Log.st_mode & 07777, 0750u);
  const struct stat Temp = Info(App() + "Temp");
  EXPECT_EQ(Temp.st_uid, DaemonUid);
  EXPECT_EQ(Temp.st_mode & 07777, 0700u);
  EXPECT_EQ(Info(App() + "Temp/MAIL/old.tmp").st_uid, DaemonUid);
  EXPECT_EQ(Info(App() + "Temp/MAIL/link").st_uid, DaemonUid);
  EXPECT_EQ(Info(Root.Path() + "outside.txt").st_uid, 0u) << "a link is not followed";
  // The service replaces its own files in the program's folder, no other.
  const struct stat Program = Info(App());
  EXPECT_EQ(Program.st_uid, 0u);
  EXPECT_EQ(Program.st_gid, DaemonGid);
  EXPECT_EQ(Program.st_mode & 07777, 01775u);
}

TEST_F(ServiceAccountFiles, AFolderElsewhereIsLeftAsItIsAndTheAdministratorIsTold) {
  const std::string Shared = Root.Path() + "shared-log";
  fs::create_directory(Shared);
  fs::permissions(Shared, fs::perms(0755));
  EXPECT_EQ(GiveToServiceAccount("daemon", Files(Shared + "/")),
            std::vector<std::string>{"The account daemon cannot write the folder " + Shared + ": give it the folder"});
  EXPECT_EQ(Info(Shared).st_uid, 0u);
  EXPECT_EQ(Info(Shared).st_mode & 07777, 0755u);
}

TEST_F(ServiceAccountFiles, NothingChangesForTheInstallingAccountOrAnUnknownOne) {
  struct TCase {
    const char* User;
    std::vector<std::string> Lines;
  };
  const TCase Cases[] = {
      {"", {}},
      {"root", {}},
      {"no-such-account-here", {"The account no-such-account-here does not exist: the service cannot start under it"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.User);
    EXPECT_EQ(GiveToServiceAccount(Case.User, Files(App() + "Log/")), Case.Lines);
    EXPECT_EQ(Info(App() + "Relaybird.ini").st_uid, 0u);
    EXPECT_EQ(Info(App() + "Relaybird.ini").st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(App() + "Log"));
  }
}

TEST_F(ServiceAccountFiles, AnAccountWithoutAGroupOfItsOwnSharesNoFolderWithItsGroup) {
  const std::vector<std::string> Lines = GiveToServiceAccount("nobody", Files(App() + "Log/"));
  EXPECT_EQ(Lines, std::vector<std::string>{"The account nobody has no group of its own: it cannot rewrite the "
                                            "settings file in " + App()});
  EXPECT_EQ(Info(App()).st_gid, 0u);
  EXPECT_EQ(Info(App()).st_mode & 07777, 0755u);
  EXPECT_EQ(Info(App() + "Relaybird.ini").st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace relaybird
