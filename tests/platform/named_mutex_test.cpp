// The window's lock against another account that plants its lock file first.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace relaybird {
namespace {

namespace fs = std::filesystem;

class NamedMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* Kept = std::getenv("XDG_RUNTIME_DIR");
    if (Kept) FKept = Kept;
    setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
  }
  void TearDown() override {
    if (FKept.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", FKept.c_str(), 1);
  }
  test::TTempDir Runtime;
  std::string FKept;
};

TEST_F(NamedMutex, OneHolderAtATime) {
  TNamedMutex First("rb-test-lock");
  ASSERT_TRUE(First.Held());
  TNamedMutex Second("rb-test-lock");
  EXPECT_FALSE(Second.Held());
  EXPECT_EQ(Second.LastError(), ErrorAlreadyExists);
}

TEST_F(NamedMutex, ALinkOrAnotherAccountsFileIsNotTaken) {
  const std::string Target = Runtime.Path() + "chosen-by-the-other";
  fs::create_symlink(Target, Runtime.Path() + "rb-link.lock");
  TNamedMutex ThroughLink("rb-link");
  EXPECT_FALSE(ThroughLink.Held());
  EXPECT_FALSE(fs::exists(Target)) << "the lock made a file where the link led";

  if (geteuid() != 0) GTEST_SKIP() << "a file of another account needs root to make";
  const passwd* Daemon = getpwnam("daemon");
  ASSERT_NE(Daemon, nullptr);
  test::WriteFileBytes(Runtime.Path() + "rb-other.lock", "");
  // The file was made by root; handing it to the daemon account makes it another account's lock
  // file.
  ASSERT_EQ(chown((Runtime.Path() + "rb-other.lock").c_str(), Daemon->pw_uid, Daemon->pw_gid), 0);
  TNamedMutex Others("rb-other");
  EXPECT_FALSE(Others.Held());
  EXPECT_EQ(Others.LastError(), EPERM);
}

// As root with no runtime folder, the lock's folder must be a real directory owned by root, not a
// link, since lstat does not follow one. Group and others must have no write bit (mode & 022 is
// zero).
TEST_F(NamedMutex, RootWithoutARuntimeFolderKeepsItsLockOutOfTmp) {
  if (geteuid() != 0) GTEST_SKIP() << "root's own folder";
  unsetenv("XDG_RUNTIME_DIR");
  const std::string Name = TNamedMutex::LockFileName("rb-root");
  EXPECT_FALSE(Name.starts_with("/tmp/")) << Name;
  struct stat Info {};
  ASSERT_EQ(lstat(fs::path(Name).parent_path().c_str(), &Info), 0) << Name;
  EXPECT_TRUE(S_ISDIR(Info.st_mode));
  EXPECT_EQ(Info.st_uid, 0u);
  EXPECT_EQ(Info.st_mode & 022, 0u);
}

}  // namespace
}  // namespace relaybird
