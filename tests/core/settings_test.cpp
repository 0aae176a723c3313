/*
 * Tests the settings file beside the executable. Loading fills missing Service keys with defaults
 * and writes them back, saving overwrites the stored record, and several single-value keys load,
 * default and save on their own. FullSection builds a complete section whose values differ from
 * the defaults, so a test can change one key and check the file byte for byte. The migration tests
 * turn a Database section into a single Connection item.
 */
#include "core/settings_file.h"
#include "relaybird/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "relaybird/scrambler.h"
#include "platform/exe_path.h"
#include "relaybird/ini_file.h"
#include "test_support.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::RemovePath;
using test::WriteFileBytes;

// First line of a shell command's output.
std::string CommandOutput(const std::string& Command) {
  // Only the first line is read, and its trailing line breaks are cut. If popen fails the result
  // is empty.
  std::string Line;
  if (FILE* Pipe = popen(Command.c_str(), "r")) {
    char Buffer[512];
    if (fgets(Buffer, sizeof Buffer, Pipe)) Line = Buffer;
    pclose(Pipe);
  }
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.pop_back();
  return Line;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSettingsFileName();
    RemovePath(SettingsFileName);
  }
  void TearDown() override {
    // Restores 0644 because RefusedWriteReachesTheCallerAndLeavesTheFile leaves the file
    // read-only.
    chmod(SettingsFileName.c_str(), 0644);
    RemovePath(SettingsFileName);
  }

  static std::string Dir() { return ExecutableDir(); }
  static std::string File() { return ReadFileBytes(SettingsFileName); }
  static void Put(const std::string& Bytes) { WriteFileBytes(SettingsFileName, Bytes); }

  // A complete "Service" section in the order a save writes it, with some
  // values replaced.
  static std::string FullSection(const std::map<std::string, std::string>& Values) {
    // This is the order a save writes the keys. A load appends missing keys in a different order,
    // as MissingKeysAreWrittenBackInLoadOrder shows.
    const char* const Order[] = {"TimeoutConnect", "WinAccount", "WinPassword", "AccessSysLog", "AccessLogPath",
                                 "TimeoutDelay", "WinVersion", "TempDir", "TimeoutReconnect"};
    // The stored password "2710031F" loads as "Pass", as CompleteSectionIsReadAndLeftUntouched
    // checks.
    std::map<std::string, std::string> All = {
        {"TimeoutConnect", "3"},      {"WinAccount", "box\\relay"}, {"WinPassword", "2710031F"},
        {"AccessSysLog", "1"},        {"AccessLogPath", "/var/log/relaybird/"},
        {"TimeoutDelay", "4"},        {"WinVersion", "Linux 5.10"},  {"TempDir", "/var/tmp/relaybird/"},
        {"TimeoutReconnect", "7"}};
    for (const auto& [Key, Value] : Values) All[Key] = Value;
    std::string Text = "[Service]\r\n";
    for (const char* Key : Order) Text += std::string(Key) + "=" + All[Key] + "\r\n";
    return Text;
  }

  // These are the values a load gives for missing keys. The account and version come from the
  // running system, and both folders from the executable's folder.
  static TServiceSettings Defaults() {
    TServiceSettings Settings;
    Settings.WinAccount = GetCurrentAccountName();
    Settings.WinVersion = GetWindowsVersionName();
    Settings.AccessLogPath = Dir() + "Log/";
    Settings.TempDir = Dir() + "Temp/";
    Settings.TimeoutConnect = 1;
    Settings.TimeoutDelay = 2;
    Settings.TimeoutReconnect = 10;
    return Settings;
  }

  static std::string Load() {
    TServiceSettings Settings;
    LoadServiceSettings(Settings);
    return File();
  }
};

TEST(SettingsNamesTest, FileBesideTheExecutable) {
  InitSettingsFileName();
  EXPECT_EQ(SettingsFileName, ExecutableDir() + "Relaybird.ini");
}

// The account name is the host name and the user name joined by a backslash. The version name is
// the kernel name and release joined by a space.
TEST(SettingsNamesTest, ComputedDefaultsComeFromTheRunningSystem) {
  EXPECT_EQ(GetCurrentAccountName(), CommandOutput("uname -n") + "\\" + CommandOutput("id -un"));
  EXPECT_EQ(GetWindowsVersionName(), CommandOutput("uname -s") + " " + CommandOutput("uname -r"));
}

// Only the listed pairs have names, and the Nt flag separates NT4 from Windows 95 at 4.0. Any
// other pair, such as 4.1 on NT, 5.3 or 6.0, gives "Unknown".
TEST(SettingsNamesTest, WindowsVersionTable) {
  struct TCase {
    int Major;
    int Minor;
    bool Nt;
    const char* Name;
  };
  const TCase Cases[] = {
      {3, 51, true, "NT3"},          {4, 0, true, "NT4"},           {4, 0, false, "Windows 95"},
      {4, 10, false, "Windows 98"},  {4, 90, false, "Windows ME"},  {4, 1, true, "Unknown"},
      {5, 0, true, "Windows 2000"},  {5, 1, true, "Windows XP"},    {5, 2, true, "Windows 2003"},
      {5, 3, true, "Unknown"},       {6, 0, true, "Unknown"},       {0, 0, true, "Unknown"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(WindowsVersionName(Case.Major, Case.Minor, Case.Nt), Case.Name) << Case.Major << "." << Case.Minor;
  }
}

// A new file is written with LF line ends. A file that already uses CRLF keeps CRLF, as the next
// test shows.
TEST_F(SettingsFileTest, FreshFileHoldsEveryDefaultInSaveOrder) {
  TServiceSettings Settings;
  LoadServiceSettings(Settings);
  EXPECT_EQ(Settings, Defaults());
  const std::string Expected = "[Service]\nTimeoutConnect=1\nWinAccount=" + GetCurrentAccountName() +
                               "\nWinPassword=\nAccessSysLog=0\nAccessLogPath=" + Dir() +
                               "Log/\nTimeoutDelay=2\nWinVersion=" + GetWindowsVersionName() +
                               "\nTempDir=" + Dir() + "Temp/\nTimeoutReconnect=10\n";
  EXPECT_EQ(File(), Expected);
}

TEST_F(SettingsFileTest, EmptySectionIsFilledLikeAFreshFile) {
  Put("[Languages]\r\nLangPath=/x/Lang_ru.ini\r\n[Service]\r\n");
  TServiceSettings Settings;
  LoadServiceSettings(Settings);
  EXPECT_EQ(Settings, Defaults());
  const std::string Expected = "[Languages]\r\nLangPath=/x/Lang_ru.ini\r\n[Service]\r\nTimeoutConnect=1\r\nWinAccount=" +
                               GetCurrentAccountName() + "\r\nWinPassword=\r\nAccessSysLog=0\r\nAccessLogPath=" +
                               Dir() + "Log/\r\nTimeoutDelay=2\r\nWinVersion=" + GetWindowsVersionName() +
                               "\r\nTempDir=" + Dir() + "Temp/\r\nTimeoutReconnect=10\r\n";
  EXPECT_EQ(File(), Expected);
}

// Missing keys are appended after the one stored key in the order a load reads them, which is not
// FullSection's save order.
TEST_F(SettingsFileTest, MissingKeysAreWrittenBackInLoadOrder) {
  Put("[Service]\r\nTimeoutDelay=5\r\n");
  TServiceSettings Settings;
  LoadServiceSettings(Settings);
  TServiceSettings Expected = Defaults();
  Expected.TimeoutDelay = 5;
  EXPECT_EQ(Settings, Expected);
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\nTimeoutConnect=1\r\nAccessSysLog=0\r\nAccessLogPath=" + Dir() +
                        "Log/\r\nTempDir=" + Dir() + "Temp/\r\nWinAccount=" + GetCurrentAccountName() +
                        "\r\nWinPassword=\r\nWinVersion=" + GetWindowsVersionName() + "\r\nTimeoutReconnect=10\r\n");
}

// When every key is present nothing is written, so the file keeps its exact bytes.
TEST_F(SettingsFileTest, CompleteSectionIsReadAndLeftUntouched) {
  const std::string Text = FullSection({});
  Put(Text);
  TServiceSettings Settings;
  LoadServiceSettings(Settings);
  EXPECT_EQ(Settings.TimeoutConnect, 3);
  EXPECT_EQ(Settings.WinAccount, "box\\relay");
  EXPECT_EQ(Settings.WinPassword, "Pass");
  EXPECT_TRUE(Settings.AccessSysLog);
  EXPECT_EQ(Settings.AccessLogPath, "/var/log/relaybird/");
  EXPECT_EQ(Settings.TimeoutDelay, 4);
  EXPECT_EQ(Settings.WinVersion, "Linux 5.10");
  EXPECT_EQ(Settings.TempDir, "/var/tmp/relaybird/");
  EXPECT_EQ(Settings.TimeoutReconnect, 7);
  EXPECT_EQ(File(), Text);
}

// A missing key is written back empty. The statement, with its quotes and ||, must come back
// unchanged, and a later LoadServiceSettings leaves it alone.
TEST_F(SettingsFileTest, LeaseStatementIsOffUntilSetAndKeepsItsQuotes) {
  Put("[Service]\r\nTimeoutDelay=5\r\n");
  EXPECT_EQ(LoadLeaseStatement(), "");
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\nLeaseStatement=\r\n") << "the missing key is written back";
  const std::string Statement = "select pg_try_advisory_lock(hashtext('relaybird:' || current_schema()))::int";
  SaveLeaseStatement(Statement);
  EXPECT_EQ(LoadLeaseStatement(), Statement);
  TServiceSettings Settings;
  LoadServiceSettings(Settings);
  EXPECT_EQ(LoadLeaseStatement(), Statement) << "the service record leaves the key alone";
}

// The instance name is written back empty, never as this machine's name:
// a file copied to the other machine must not make both the same holder.
TEST_F(SettingsFileTest, InstanceNameDefaultsToTheHostWithoutWritingItAndLeaseSecondsStayInRange) {
  Put("[Service]\r\nTimeoutDelay=5\r\n");
  EXPECT_EQ(LoadInstanceName(), "");
  EXPECT_EQ(LoadLeaseSeconds(), 30);
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\nInstanceName=\r\nLeaseSeconds=30\r\n");
  // HostName is used only while the stored name is empty, and a stored name is trimmed.
  ASSERT_FALSE(HostName().empty());
  EXPECT_EQ(LeaseInstanceName(), HostName());
  SaveInstanceName(" node-a ");
  EXPECT_EQ(LeaseInstanceName(), "node-a");
  // Stored values are clamped to 5 through 3600, so 4 loads as 5 and 3601 as 3600. Text that is
  // not a number, or empty text, gives the default 30.
  for (const auto& [Stored, Loaded] : std::vector<std::pair<std::string, int>>{
           {"45", 45}, {"5", 5}, {"4", 5}, {"0", 5}, {"-30", 5}, {"3600", 3600}, {"3601", 3600}, {"x", 30}, {"", 30}}) {
    Put("[Service]\r\nLeaseSeconds=" + Stored + "\r\n");
    EXPECT_EQ(LoadLeaseSeconds(), Loaded) << Stored;
  }
}

// Odd values are corrected only in the loaded record. A reconnect period of 0 or less becomes 1,
// and non-numeric text takes the default. "2.5" reads as 2, "2" turns the syslog flag on and "yes"
// turns it off, and a password that is not hex loads empty. The file stays exactly as written.
TEST_F(SettingsFileTest, OddValuesLoadWithoutCorrectingTheFile) {
  struct TCase {
    std::string Key;
    std::string Stored;
    TServiceSettings (*Expect)(TServiceSettings);
  };
  const TCase Cases[] = {
      {"TimeoutReconnect", "0", [](TServiceSettings S) { S.TimeoutReconnect = 1; return S; }},
      {"TimeoutReconnect", "-3", [](TServiceSettings S) { S.TimeoutReconnect = 1; return S; }},
      {"TimeoutConnect", "abc", [](TServiceSettings S) { S.TimeoutConnect = 1; return S; }},
      {"TimeoutDelay", "2.5", [](TServiceSettings S) { S.TimeoutDelay = 2; return S; }},
      {"AccessSysLog", "0", [](TServiceSettings S) { S.AccessSysLog = false; return S; }},
      {"AccessSysLog", "2", [](TServiceSettings S) { S.AccessSysLog = true; return S; }},
      {"AccessSysLog", "yes", [](TServiceSettings S) { S.AccessSysLog = false; return S; }},
      {"WinPassword", "", [](TServiceSettings S) { S.WinPassword = ""; return S; }},
      {"WinPassword", "not hex", [](TServiceSettings S) { S.WinPassword = ""; return S; }},
      {"WinVersion", "Windows XP", [](TServiceSettings S) { S.WinVersion = "Windows XP"; return S; }},
      {"TempDir", "", [](TServiceSettings S) { S.TempDir = ""; return S; }},
  };
  // Base is what the unchanged section loads, so each case expects Base with only one field
  // changed.
  TServiceSettings Base;
  Put(FullSection({}));
  LoadServiceSettings(Base);
  for (const TCase& Case : Cases) {
    const std::string Text = FullSection({{Case.Key, Case.Stored}});
    Put(Text);
    TServiceSettings Settings;
    LoadServiceSettings(Settings);
    EXPECT_EQ(Settings, Case.Expect(Base)) << Case.Key << "=" << Case.Stored;
    EXPECT_EQ(File(), Text) << Case.Key << "=" << Case.Stored;
  }
}

// What a check reads without writing is what the service then loads.
TEST_F(SettingsFileTest, ReadingWithoutWritingAgreesWithLoading) {
  struct TCase {
    const char* Name;
    std::string Stored;  // empty: no file
    std::vector<std::string> Defaulted;
  };
  // The keys in load order, which is the order Defaulted reports them.
  const std::vector<std::string> All = {"TimeoutConnect", "AccessSysLog", "AccessLogPath",
                                        "TimeoutDelay",   "TempDir",      "WinAccount",
                                        "WinPassword",    "WinVersion",   "TimeoutReconnect"};
  const TCase Cases[] = {
      {"no file", "", All},
      {"empty section", "[Service]\r\n", All},
      {"complete section", FullSection({{"TimeoutReconnect", "-3"}, {"TimeoutConnect", "abc"}}), {}},
      {"two keys", "[Service]\r\nTimeoutDelay=5\r\nWinPassword=2710031F\r\n",
       {"TimeoutConnect", "AccessSysLog", "AccessLogPath", "TempDir", "WinAccount", "WinVersion",
        "TimeoutReconnect"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RemovePath(SettingsFileName);
    if (!Case.Stored.empty()) Put(Case.Stored);

    // Defaulted starts non-empty to show that the call replaces the list rather than adding to it.
    std::vector<std::string> Defaulted = {"left over"};
    const TServiceSettings Read = ReadServiceSettings(Defaulted);

    EXPECT_EQ(Defaulted, Case.Defaulted);
    // Reading must neither create a file nor write missing keys back.
    EXPECT_EQ(Case.Stored.empty() ? "" : File(), Case.Stored);
    TServiceSettings Loaded;
    LoadServiceSettings(Loaded);
    EXPECT_EQ(Read, Loaded);
  }
}

// A save keeps unknown keys and other sections and overwrites stored keys in place. It appends the
// remaining keys, scrambles the password, and writes this system's version instead of the
// record's.
TEST_F(SettingsFileTest, SaveWritesTheRecordOverStoredValues) {
  Put("[Service]\r\nOwnKey=kept\r\nTimeoutReconnect=0\r\nWinVersion=Windows XP\r\n[Protocols]\r\nMAIL=1\r\n");
  TServiceSettings Settings;
  Settings.WinAccount = "box\\relay";
  Settings.WinPassword = "Pass";
  Settings.WinVersion = "Windows XP";
  Settings.AccessLogPath = "/l/";
  Settings.TempDir = "/t/";
  Settings.AccessSysLog = true;
  Settings.TimeoutConnect = 3;
  Settings.TimeoutDelay = 4;
  Settings.TimeoutReconnect = 7;
  SaveServiceSettings(Settings);
  EXPECT_EQ(File(), "[Service]\r\nOwnKey=kept\r\nTimeoutReconnect=7\r\nWinVersion=" + GetWindowsVersionName() +
                        "\r\nTimeoutConnect=3\r\nWinAccount=box\\relay\r\nWinPassword=2710031F\r\nAccessSysLog=1\r\n"
                        "AccessLogPath=/l/\r\nTimeoutDelay=4\r\nTempDir=/t/\r\n[Protocols]\r\nMAIL=1\r\n");

  TServiceSettings Loaded;
  LoadServiceSettings(Loaded);
  // The file holds the system's version, so the record is brought in line with it before the
  // comparison.
  Settings.WinVersion = GetWindowsVersionName();
  EXPECT_EQ(Loaded, Settings);
}

// A record period of 0 or -3 is saved as 1. Only the file is checked, through a fresh TIniFile.
TEST_F(SettingsFileTest, SaveRaisesReconnectPeriodToOne) {
  for (const int Period : {0, -3}) {
    Put(FullSection({{"TimeoutReconnect", std::to_string(Period)}}));
    TServiceSettings Settings;
    LoadServiceSettings(Settings);
    Settings.TimeoutReconnect = Period;
    SaveServiceSettings(Settings);
    EXPECT_EQ(TIniFile(SettingsFileName).ReadString("Service", "TimeoutReconnect", ""), "1") << Period;
  }
}

// Both calls raise EIniFileError: the load because the file lacks keys it would write back, the
// save because the file is read-only. The file keeps its bytes.
TEST_F(SettingsFileTest, RefusedWriteReachesTheCallerAndLeavesTheFile) {
  Put("[Service]\r\nTimeoutDelay=5\r\n");
  ASSERT_EQ(chmod(SettingsFileName.c_str(), 0444), 0);
  TServiceSettings Settings = Defaults();
  EXPECT_THROW(LoadServiceSettings(Settings), EIniFileError);
  EXPECT_THROW(SaveServiceSettings(Settings), EIniFileError);
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\n");
}

// A settings path in a folder that does not exist also raises. The name is reset afterwards,
// because SettingsFileName is shared with the tests that follow.
TEST_F(SettingsFileTest, MissingFolderReachesTheCaller) {
  SettingsFileName = Dir() + "no-such-folder/Relaybird.ini";
  TServiceSettings Settings;
  EXPECT_THROW(LoadServiceSettings(Settings), EIniFileError);
  InitSettingsFileName();
}

// Blanks at both ends, a tab included, are trimmed on save and on load.
TEST_F(SettingsFileTest, MetricsAddressIsOffByDefaultWrittenBackAndTrimmed) {
  Put("[Service]\r\nTimeoutDelay=5\r\n");
  EXPECT_EQ(LoadMetricsAddress(), "");
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\nMetricsAddress=\r\n");
  SaveMetricsAddress(" 127.0.0.1:9464 ");
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\nMetricsAddress=127.0.0.1:9464\r\n");
  Put("[Service]\r\nMetricsAddress=\t[::1]:9464 \r\n");
  EXPECT_EQ(LoadMetricsAddress(), "[::1]:9464");
}

// The Database section and every existing Connection item are replaced by one Item_0. It joins
// OraHome, OraServer, OraUser, OraPassword and OraSchema with #, and the new Connection section
// goes at the end of the file.
TEST_F(SettingsFileTest, DatabaseSectionReplacesEveryConnection) {
  Put("[Connection]\r\nItem_0=1#OLD#U#2710031F#S\r\nItem_1=2#OLD2#U#2710031F#S\r\n"
      "[Database]\r\nOraHome=2\r\nOraServer=PROD\r\nOraUser=RELAY\r\nOraPassword=2710031F\r\nOraSchema=SCH\r\n"
      "[Service]\r\nTimeoutDelay=5\r\n");
  MigrateDatabaseSection();
  EXPECT_EQ(File(), "[Service]\r\nTimeoutDelay=5\r\n[Connection]\r\nItem_0=2#PROD#RELAY#2710031F#SCH\r\n");
}

TEST_F(SettingsFileTest, DatabaseSectionDefaults) {
  // The fourth field is DefaultOraPassword scrambled, worked out by hand.
  struct TCase {
    std::string Database;
    std::string Item;
  };
  const TCase Cases[] = {
      {"OraServer=ORCL\r\n", "0#ORCL#KOBALTIX5#2D23203B26363A3C3E2A255D#KOBALTIX5"},
      {"OraHome=x\r\nOraUser=\r\n", "0#KOBALTIX##2D23203B26363A3C3E2A255D#KOBALTIX5"},
  };
  // Missing keys take their defaults. An OraUser set to empty stays empty, and the home "x", which
  // is not a number, becomes 0.
  for (const TCase& Case : Cases) {
    Put("[Database]\r\n" + Case.Database);
    MigrateDatabaseSection();
    EXPECT_EQ(File(), "[Connection]\r\nItem_0=" + Case.Item + "\r\n") << Case.Database;
  }
}

// A file with no Database section, or with an empty one, is left unchanged. When there is no file
// at all, none is created.
TEST_F(SettingsFileTest, NothingToMigrate) {
  for (const std::string& Text : {std::string("[Connection]\r\nItem_0=1#A#B#C#D\r\n"),
                                  std::string("[Database]\r\n[Connection]\r\nItem_0=1#A#B#C#D\r\n")}) {
    Put(Text);
    MigrateDatabaseSection();
    EXPECT_EQ(File(), Text);
  }
  RemovePath(SettingsFileName);
  MigrateDatabaseSection();
  EXPECT_FALSE(FileExists(SettingsFileName));
}

}  // namespace
}  // namespace relaybird
