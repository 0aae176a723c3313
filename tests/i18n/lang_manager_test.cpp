/*
 * Tests TLangManager, whose constructor chooses the language file path, creates the Langs
 * directory beside the executable, and scans that directory for language files. SetLangPath
 * records a chosen path in the [Languages] section of the settings file. The fixture fixes the
 * settings file name first, then removes the settings file and the Langs directory before and
 * after each test.
 */
#include "i18n/lang_manager.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "core/settings_file.h"
#include "relaybird/settings.h"
#include "i18n_fixtures.h"
#include "platform/exe_path.h"
#include "relaybird/ini_file.h"
#include "test_support.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::RemovePath;
using test::TTempDir;
using test::WriteFileBytes;

class LangManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before Clean, because Clean removes the file named by SettingsFileName.
    InitSettingsFileName();
    Clean();
  }
  void TearDown() override { Clean(); }
  void Clean() {
    RemovePath(SettingsFileName);
    RemovePath(Langs());
  }

  static std::string Langs() { return ExecutableDir() + "Langs/"; }
  static void WriteLanguage(const std::string& Name, const std::string& Bytes) {
    std::filesystem::create_directories(Langs());
    WriteFileBytes(Langs() + Name, Bytes);
  }

  TTempDir Elsewhere;
};

// With no settings and no language files, the default path is still Lang_en.ini inside Langs. The
// constructor writes no settings file.
TEST_F(LangManagerTest, FreshInstallationGetsDefaultPathAndLangs) {
  TLangManager Manager;

  EXPECT_EQ(Manager.LangPath, ExecutableDir() + "Langs/Lang_en.ini");
  EXPECT_EQ(TLangManager::DefaultLangPath(), Manager.LangPath);
  EXPECT_TRUE(std::filesystem::is_directory(Langs()));
  EXPECT_TRUE(Manager.Languages.empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFileName));
}

TEST_F(LangManagerTest, StoredPathAndItsFallbacks) {
  struct TCase {
    const char* Name;
    std::string Stored;
    bool StoredExists;
    bool SameNameInLangs;
    std::string Expected;
  };
  const std::string Gone = Elsewhere.Path() + "gone/Lang_ru.ini";
  // Only the file name of a stored path is used, looked up inside Langs. Otherwise the path falls
  // back to the default, even when the stored file exists.
  const TCase Cases[] = {
      // The settings file is the service account's: a file of its elsewhere is never read.
      {"stored file elsewhere, same name in Langs", Elsewhere.Path() + "Lang_ru.ini", true, true, Langs() + "Lang_ru.ini"},
      {"stored file elsewhere only", Elsewhere.Path() + "Lang_ru.ini", true, false, TLangManager::DefaultLangPath()},
      {"gone, same name in Langs", Gone, false, true, Langs() + "Lang_ru.ini"},
      {"gone, not in Langs", Gone, false, false, TLangManager::DefaultLangPath()},
      {"empty entry", "", false, true, TLangManager::DefaultLangPath()},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Clean();
    const std::string Settings = "[Languages]\r\nLangPath=" + Case.Stored + "\r\n";
    WriteFileBytes(SettingsFileName, Settings);
    // Elsewhere lives for the whole test, so a file written by one case has to be removed before
    // the next.
    RemovePath(Elsewhere.Path() + "Lang_ru.ini");
    if (Case.StoredExists) WriteFileBytes(Case.Stored, "[LANG]\r\nValue=Elsewhere\r\n");
    if (Case.SameNameInLangs) WriteLanguage("Lang_ru.ini", "[LANG]\r\nValue=Langs\r\n");

    TLangManager Manager;

    EXPECT_EQ(Manager.LangPath, Case.Expected);
    // The constructor corrects its own choice but never rewrites the stored entry.
    EXPECT_EQ(ReadFileBytes(SettingsFileName), Settings);
    EXPECT_TRUE(std::filesystem::is_directory(Langs()));
  }
}

// Only names of the form Lang_*.ini count, in any letter case. The names below fail on suffix,
// extension, prefix, position or the missing underscore. The list is sorted by path without regard
// to case. A file with no [LANG] Value gets an empty name.
TEST_F(LangManagerTest, ScanFindsLanguageFilesByNameWithoutRegardToCase) {
  WriteLanguage("Lang_en.ini", "[LANG]\r\nValue=English\r\n");
  WriteLanguage("lang_RU.INI", "[LANG]\r\nValue=\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n");
  WriteLanguage("Lang_de.ini", test::Utf16LeFile(u"[LANG]\r\nValue=Немецкий\r\n"));
  WriteLanguage("Lang_.ini", "[WORDS]\r\ncstLang=Language\r\n");
  WriteLanguage("Lang_Fr.ini", "[LANG]\r\nValue=Français\r\n");
  for (const char* Other : {"Lang_en.ini.bak", "Lang_de.txt", "Other.ini", "XLang_a.ini", "Lang.ini"})
    WriteLanguage(Other, "[LANG]\r\nValue=Wrong\r\n");

  TLangManager Manager;

  const std::vector<std::pair<std::string, std::string>> Expected = {
      {Langs() + "Lang_.ini", ""},
      {Langs() + "Lang_de.ini", "Немецкий"},
      {Langs() + "Lang_en.ini", "English"},
      {Langs() + "Lang_Fr.ini", "Français"},
      {Langs() + "lang_RU.INI", "Русский"}};
  EXPECT_EQ(Manager.Languages, Expected);
}

TEST_F(LangManagerTest, ChosenPathIsWrittenToTheSettingsFile) {
  WriteFileBytes(SettingsFileName, "[Service]\r\nTimeoutDelay=5\r\n");
  TLangManager Manager;

  // The new section is added after the existing one, which is kept as it was.
  Manager.SetLangPath(Langs() + "Lang_de.ini");
  EXPECT_EQ(Manager.LangPath, Langs() + "Lang_de.ini");
  EXPECT_EQ(ReadFileBytes(SettingsFileName),
            "[Service]\r\nTimeoutDelay=5\r\n[Languages]\r\nLangPath=" + Langs() + "Lang_de.ini\r\n");

  // A second call replaces the value in place. A path outside Langs is stored as given.
  Manager.SetLangPath("/opt/other/Lang_ru.ini");
  EXPECT_EQ(ReadFileBytes(SettingsFileName),
            "[Service]\r\nTimeoutDelay=5\r\n[Languages]\r\nLangPath=/opt/other/Lang_ru.ini\r\n");
}

TEST_F(LangManagerTest, UnwritableSettingsFileReachesTheCaller) {
  TLangManager Manager;
  // A directory at the settings path makes the write fail.
  std::filesystem::create_directory(SettingsFileName);

  try {
    Manager.SetLangPath("/opt/other/Lang_ru.ini");
    FAIL() << "no error";
  } catch (const EIniFileError& Error) {
    EXPECT_EQ(std::string(Error.what()).rfind("Unable to write to " + SettingsFileName + ": ", 0), 0u);
  }
  // LangPath already holds the new path, although the write failed.
  EXPECT_EQ(Manager.LangPath, "/opt/other/Lang_ru.ini");
}

}  // namespace
}  // namespace relaybird
