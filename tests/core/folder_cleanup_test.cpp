/*
 * Tests DeleteFilesInside, which removes the files and links throughout a folder tree but keeps
 * its folders, leaves what links point to untouched, and refuses a folder that is itself a link.
 * The fixture places files in a sibling folder, so each test can show they survive.
 */
#include "core/folder_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace relaybird {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteFileBytes;

// A folder to empty and, beside it, files that must survive whatever the
// folder holds.
class FolderCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Inside() + "sub/deeper");
    fs::create_directories(Outside() + "dir");
    WriteFileBytes(Outside() + "dir/kept.txt", "kept");
    WriteFileBytes(Outside() + "kept.txt", "kept");
  }
  std::string Inside() const { return Root.Path() + "MAIL/"; }
  std::string Outside() const { return Root.Path() + "outside/"; }
  void ExpectOutsideIntact() const {
    EXPECT_TRUE(fs::exists(Outside() + "kept.txt"));
    EXPECT_TRUE(fs::exists(Outside() + "dir/kept.txt"));
  }
  TTempDir Root;
};

// Regular files, links to folders, links to files and dangling links are removed, while the pipe
// and the folders stay. The working folder is switched to Outside, so a name wrongly split at its
// line break would hit Outside's kept.txt.
TEST_F(FolderCleanup, DeletesFilesAndLinksInEveryFolderButNoFolderNorWhatALinkNames) {
  WriteFileBytes(Inside() + "a.txt", "a");
  WriteFileBytes(Inside() + "sub/deeper/b.txt", "b");
  fs::create_directory_symlink(Outside() + "dir", Inside() + "linked-dir");
  fs::create_symlink(Outside() + "kept.txt", Inside() + "sub/linked-file");
  fs::create_symlink(Root.Path() + "nowhere", Inside() + "dangling");
  // A name holding a line break must not turn into the name of another
  // file, here one of the working folder.
  WriteFileBytes(Inside() + "x\nkept.txt", "x");
  ASSERT_EQ(mkfifo((Inside() + "pipe").c_str(), 0600), 0);

  const fs::path Working = fs::current_path();
  fs::current_path(Outside());
  std::string Reason;
  EXPECT_TRUE(DeleteFilesInside(Inside(), &Reason)) << Reason;
  fs::current_path(Working);

  std::vector<std::string> Left;
  for (const auto& Entry : fs::recursive_directory_iterator(Inside()))
    Left.push_back(fs::relative(Entry.path(), Inside()).string());
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{"pipe", "sub", "sub/deeper"}));
  ExpectOutsideIntact();
}

// The path is given both with and without its trailing slash. Both are refused, and the reason
// names the link without the slash.
TEST_F(FolderCleanup, AFolderThatIsALinkIsLeftAloneAndSaysWhy) {
  fs::remove_all(Inside());
  fs::create_directory_symlink(Outside(), Root.Path() + "MAIL");
  for (const std::string& Dir : {Inside(), Root.Path() + "MAIL"}) {
    std::string Reason;
    EXPECT_FALSE(DeleteFilesInside(Dir, &Reason)) << Dir;
    EXPECT_EQ(Reason, Root.Path() + "MAIL is a symbolic link, which is not followed");
  }
  ExpectOutsideIntact();
}

// A link among the parent folders is followed. Only the named folder itself is refused when it is
// a link.
TEST_F(FolderCleanup, ParentsOfTheFolderMayBeLinks) {
  fs::create_directory_symlink(Root.Path(), Outside() + "to-root");
  WriteFileBytes(Inside() + "a.txt", "a");
  EXPECT_TRUE(DeleteFilesInside(Outside() + "to-root/MAIL"));
  EXPECT_FALSE(fs::exists(Inside() + "a.txt"));
  ExpectOutsideIntact();
}

TEST_F(FolderCleanup, NoFolderOrAMissingOneIsAFailureWithAReason) {
  // An empty path, a blank path and a missing folder each fail with a non-empty reason.
  for (const std::string& Dir : {std::string(), std::string("  "), Root.Path() + "missing"}) {
    std::string Reason;
    EXPECT_FALSE(DeleteFilesInside(Dir, &Reason)) << Dir;
    EXPECT_FALSE(Reason.empty()) << Dir;
  }
}

}  // namespace
}  // namespace relaybird
