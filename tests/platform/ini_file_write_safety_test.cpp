/*
 * Tests how TIniFile writes protect the file. A refused write raises EIniFileError naming the file
 * and a reason, and changes nothing. A rewrite keeps the file mode and leaves nothing beside the
 * file, and a new file gets mode 0600. Links, FIFOs and files with other names are refused, and
 * line breaks cannot reach the file. Concurrent writers, whether threads or processes, keep all of
 * each other's keys; EntriesIn counts directory entries to show that nothing stray remains.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "ini_fixture.h"
#include "platform/exe_path.h"

namespace relaybird::test {
namespace {

// Keys each concurrent writer adds; each key holds its own index, which ExpectAllKeys checks.
constexpr int WritesPerWriter = 150;

void WriteKeys(const std::string& FileName, const std::string& Prefix) {
  // Each writer opens its own TIniFile on the same path rather than sharing one object.
  TIniFile Ini(FileName);
  for (int i = 0; i < WritesPerWriter; ++i) Ini.WriteInteger("Shared", Prefix + std::to_string(i), i);
}

void ExpectAllKeys(const TIniFile& Ini, const std::string& Prefix) {
  for (int i = 0; i < WritesPerWriter; ++i) {
    EXPECT_EQ(Ini.ReadInteger("Shared", Prefix + std::to_string(i), -1), i) << Prefix << i;
  }
}

// The refusal names the file and says why.
void ExpectRefused(const std::function<void()>& Write, const std::string& FileName,
                   const std::string& Reason) {
  try {
    Write();
    ADD_FAILURE() << "the write was not refused";
  } catch (const EIniFileError& Error) {
    // The message must start with "Unable to write to", the file name and ": ", with the reason
    // anywhere after.
    EXPECT_EQ(std::string(Error.what()).rfind("Unable to write to " + FileName + ": ", 0), 0u)
        << Error.what();
    EXPECT_NE(std::string(Error.what()).find(Reason), std::string::npos) << Error.what();
  }
}

std::size_t EntriesIn(const std::string& Directory) {
  std::size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Directory)) ++Count;
  return Count;
}

TEST_F(IniFileTest, AReadOnlyFileRefusesEveryWriteAndStaysAsItWas) {
  const std::string Original = "[S]\r\nk=v\r\n";
  Given(Original);
  ASSERT_EQ(chmod(FFileName.c_str(), 0444), 0);
  // Every kind of write is refused: an in-place change, a new section, a deletion and an erase.
  // Afterwards the file and its directory are unchanged.
  ExpectRefused([&] { FIni.WriteString("S", "k", "new"); }, FFileName, "read-only");
  ExpectRefused([&] { FIni.WriteString("T", "n", "1"); }, FFileName, "read-only");
  ExpectRefused([&] { FIni.DeleteKey("S", "k"); }, FFileName, "read-only");
  ExpectRefused([&] { FIni.EraseSection("S"); }, FFileName, "read-only");
  EXPECT_EQ(Bytes(), Original);
  EXPECT_EQ(EntriesIn(FTemp.Path()), 1u);
  EXPECT_EQ(FIni.ReadString("S", "k", ""), "v");
}

TEST_F(IniFileTest, AMissingDirectoryRefusesTheWriteAndCreatesNothing) {
  const std::string Missing = FTemp.Path() + "Langs/default.ini";
  TIniFile Ini(Missing);
  // Neither the write nor the erase creates the missing Langs folder.
  ExpectRefused([&] { Ini.WriteString("WORDS", "k", "v"); }, Missing, "does not exist");
  ExpectRefused([&] { Ini.EraseSection("WORDS"); }, Missing, "does not exist");
  EXPECT_FALSE(DirectoryExists(FTemp.Path() + "Langs"));
}

TEST_F(IniFileTest, ARewriteKeepsTheModeAndLeavesNoTemporaryFile) {
  Given("[S]\r\nk=v\r\n");
  ASSERT_EQ(chmod(FFileName.c_str(), 0640), 0);
  FIni.WriteString("S", "k", "w");
  struct stat Info {};
  ASSERT_EQ(stat(FFileName.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  // A single directory entry shows that no second file is left beside the rewritten one.
  EXPECT_EQ(EntriesIn(FTemp.Path()), 1u);
  EXPECT_EQ(Bytes(), "[S]\r\nk=w\r\n");
}

// The settings file holds passwords: a lax umask must not open it to others,
// nor a strict one make it read-only to its owner.
TEST_F(IniFileTest, ANewFileIsForItsOwnerAloneWhateverTheUmask) {
  // 022 is a common mask, 0 grants everything, and 0277 strips the owner's write bit. The second
  // write shows that the owner can still write the file after creating it.
  for (const mode_t Mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(Mask);
    std::filesystem::remove(FFileName);
    const mode_t Before = umask(Mask);
    FIni.WriteString("S", "k", "v");
    FIni.WriteString("S", "k", "w");
    // umask is process-wide, so it is restored before any assertion can end the iteration early.
    umask(Before);
    struct stat Info {};
    ASSERT_EQ(stat(FFileName.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0600u);
    EXPECT_EQ(FIni.ReadString("S", "k", ""), "w");
  }
}

// The file may lie in a folder another account writes: a link or a FIFO in
// its place is neither followed nor waited on, and the refusal says why.
TEST_F(IniFileTest, ALinkOrAFifoInTheFilesPlaceIsRefusedAndNothingElseChanges) {
  Given("[S]\r\nk=v\r\n");
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
    const char* Reason;
  };
  const TCase Cases[] = {
      {"link.ini", [&](const std::string& Path) { ASSERT_EQ(symlink(FFileName.c_str(), Path.c_str()), 0); },
       "symbolic link"},
      {"fifo.ini", [](const std::string& Path) { ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0); }, "FIFO"},
      {"hard.ini", [&](const std::string& Path) { ASSERT_EQ(link(FFileName.c_str(), Path.c_str()), 0); },
       "other names"},
  };
  // Each case puts a different object at a new path tied to the real file. Reads through it give
  // the default and writes are refused, so the real file keeps its bytes.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Path = FTemp.Path() + Case.Name;
    Case.Make(Path);
    TIniFile Ini(Path);
    EXPECT_EQ(Ini.ReadString("S", "k", "none"), "none");
    ExpectRefused([&] { Ini.WriteString("S", "k", "w"); }, Path, Case.Reason);
    ExpectRefused([&] { Ini.EraseSection("S"); }, Path, Case.Reason);
    EXPECT_EQ(Bytes(), "[S]\r\nk=v\r\n");
    std::filesystem::remove(Path);
  }
}

// A value holding a line break would otherwise forge a section of its own.
TEST_F(IniFileTest, LineBreaksInNamesAndValuesBecomeBlanks) {
  FIni.WriteString("S", "k", "one\r\n[Service]\nWinAccount=evil\rend");
  FIni.WriteString("S\r\nT", "a\nb", "1");
  // Each CR and each LF becomes one blank, so CR LF leaves two, in values as well as in section
  // and key names.
  EXPECT_EQ(Bytes(), "[S]\nk=one  [Service] WinAccount=evil end\n[S  T]\na b=1\n");
  EXPECT_FALSE(FIni.SectionExists("Service"));
}

TEST_F(IniFileTest, TwoThreadsWritingTheSameFileLoseNoKeys) {
  std::thread First(WriteKeys, FFileName, "first");
  std::thread Second(WriteKeys, FFileName, "second");
  First.join();
  Second.join();
  ExpectAllKeys(FIni, "first");
  ExpectAllKeys(FIni, "second");
  // Two threads each add 150 keys to one section, and all 300 must be present afterwards.
  EXPECT_EQ(FIni.ReadSection("Shared").size(), 2u * WritesPerWriter);
}

TEST_F(IniFileTest, TwoProcessesWritingTheSameFileLoseNoKeys) {
  const pid_t Child = fork();
  ASSERT_NE(Child, -1);
  // The child leaves through _exit so it runs none of the exit handlers it copied from the parent,
  // and any exception becomes exit status 1.
  if (Child == 0) {
    try {
      WriteKeys(FFileName, "child");
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  WriteKeys(FFileName, "parent");
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  ExpectAllKeys(FIni, "child");
  ExpectAllKeys(FIni, "parent");
  // Only the settings file remains, so neither process left a temporary file behind.
  EXPECT_EQ(EntriesIn(FTemp.Path()), 1u);
}

}  // namespace
}  // namespace relaybird::test
