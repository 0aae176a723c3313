// relaybird /CHECK and /SCRAMBLE run as an administrator runs them: the real
// executable in a program tree of its own, against the test database.
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_environment.h"
#include "core/settings_file.h"
#include "database_fixture.h"
#include "db/connection_list.h"
#include "db/connection_test.h"
#include "platform/exe_path.h"
#include "relaybird/catalogue.h"
#include "relaybird/module_abi.h"
#include "relaybird/scrambler.h"
#include "relaybird/settings.h"
#include "relaybird/text_format.h"
#include "smtp_peer.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

namespace fs = std::filesystem;

// Registers the environment before any test runs; gtest owns the object, and the pointer is kept
// only so that the registration happens at static initialisation.
const auto* const Catalogue = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

struct TRun {
  // Stays -1 when popen fails, or when the program did not end through exit.
  int Status = -1;
  std::vector<std::string> Lines;
};

class AdminCommands : public TOdbcConfigTest {
 protected:
  void SetUp() override {
    TOdbcConfigTest::SetUp();
    // When the base fixture skips the test (no test database), nothing is copied and no
    // environment variable is set.
    if (IsSkipped()) return;
    fs::create_directories(Tree.Path() + "Protocols");
    CopyProgram(RELAYBIRD_BIN_DIR, Tree.Path());
    // UnitDirectory reads RELAYBIRD_UNIT_DIR, so the program looks for its unit in the empty Units
    // folder; that is why reports end with "Service RelaybirdSrv: not installed" unless a test
    // writes a unit file there.
    setenv("RELAYBIRD_UNIT_DIR", Units.Path().c_str(), 1);
  }

  // The program's standard output, line by line, with Input as its standard input.
  TRun Run(const std::string& Switch, const std::string& Input = "") {
    // The input file is rewritten on every run, so an earlier run's input never leaks into the
    // next one.
    WriteFileBytes(Units.Path() + "input", Input);
    const std::string Command =
        Tree.Path() + "relaybird " + Switch + " <" + Units.Path() + "input 2>" + Units.Path() + "errors";
    TRun Result;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return Result;
    std::string Output;
    char Buffer[4096];
    // Reads until fread returns 0, which means the program closed its output.
    for (std::size_t Size; (Size = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, Size);
    const int Status = pclose(Pipe);
    // A program killed by a signal gives -1, which no case expects, so a crash fails every Status
    // check.
    Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    std::istringstream Stream(Output);
    // getline splits at each newline, and a final newline does not add an empty line.
    for (std::string Line; std::getline(Stream, Line);) Result.Lines.push_back(Line);
    return Result;
  }
  std::string Errors() const { return ReadFileBytes(Units.Path() + "errors"); }

  void AddMailModule() { fs::copy_file(RB_MAIL_MODULE, Tree.Path() + "Protocols/mail.so"); }
  // Section "MAIL" for a relay on loopback Port.
  static std::string MailSection(int Port, const std::string& Sender = "notices@relaybird.example",
                                 const std::string& ResultStatement = "select 1") {
    // Defaults to a sender and a ResultStatement the check accepts, so only the case that passes
    // other values draws a FAIL or a warning.
    return "[MAIL]\nSmtpHost=127.0.0.1\nSmtpPort=" + std::to_string(Port) + "\nSenderAddress=" + Sender +
           "\nResultStatement=" + ResultStatement + "\nConnectTimeout=5\n";
  }
  void AddModule(const std::string& Library) {
    fs::copy_file(std::string(RB_TEST_MODULE_DIR) + Library, Tree.Path() + "Protocols/" + Library);
  }
  void WriteSettings(const std::string& Text, mode_t Mode = 0600) {
    // 0600 by default: the group-readable case shows that mode 0640 draws a warning about
    // passwords.
    WriteFileBytes(Settings(), Text);
    chmod(Settings().c_str(), Mode);
  }
  std::string Settings() const { return Tree.Path() + "Relaybird.ini"; }

  std::string ServiceSection() const {
    // Log/ and Temp/ are named but not created, so the check reports them as missing and created
    // at start; WinAccount has the "<host>\<user>" form.
    return "[Service]\nAccessLogPath=" + Tree.Path() + "Log/\nTempDir=" + Tree.Path() + "Temp/\n" +
           "TimeoutConnect=1\nAccessSysLog=0\nTimeoutDelay=2\nWinAccount=host\\relaybird\nWinPassword=\n" +
           "WinVersion=Linux\nTimeoutReconnect=10\n";
  }
  static std::string Connection(const std::string& Server, const std::string& Password) {
    // A connection entry is "<home index>#<server>#<user>#<scrambled password>#<schema>".
    return std::to_string(PostgresHomeIndex()) + "#" + Server + "#" + TestUser + "#" +
           ScrambleText(Password, ScrambleKey) + "#" + TestSchema;
  }
  static std::string ConnectionLine(int Index, const std::string& Server) {
    // The prefix of the check line for connection Index; each test appends the outcome text it
    // expects.
    return Format("Connection [#%d] %s (user %s, schema %s, client home %s): ", Index, Server, TestUser,
                  TestSchema, FormatOracleHome(PostgresHomeIndex()));
  }
  static std::string User() { return getpwuid(geteuid())->pw_name; }

  // Tree holds the copied program, its settings and module folder; Units holds the unit directory
  // along with the scratch files input, errors and the relay's mail folder.
  TTempDir Tree;
  TTempDir Units;
};

TEST_F(AdminCommands, CheckReportsEachFindingAndFailsOnARefusedConnectionAndModule) {
  AddModule("rb_recorder.so");
  AddModule("rb_next_major.so");
  // Both connections go to the same server, and only the second one has a wrong password, so
  // exactly one connection fails.
  WriteSettings(ServiceSection() + "[Connection]\nItem_0=" + Connection("KOBALTIX", DefaultOraPassword) +
                "\nItem_1=" + Connection("KOBALTIX", "wrong password") + "\n[Protocols]\nRECORDER=1\n");
  // The settings bytes are taken before the check, to prove afterwards that the check wrote
  // nothing.
  const std::string Before = ReadFileBytes(Settings());

  const TRun Check = Run("/CHECK");

  const std::string Next = Tree.Path() + "Protocols/rb_next_major.so";
  const std::string Recorder = Tree.Path() + "Protocols/rb_recorder.so";
  // The host's contract version in "major.minor" form, as the refusal line prints it.
  const std::string HostVersion = Format("%d.%d", RELAYBIRD_CONTRACT_VERSION_MAJOR, RELAYBIRD_CONTRACT_VERSION_MINOR);
  std::vector<std::string> Expected = {
      "info  Checked as user " + User(),
      "ok    Program folder " + ExcludeTrailingPathDelimiters(Tree.Path()) + ": no other account can write it",
      "ok    Settings file " + Settings() + " read",
      "ok    Data folder " + Tree.Path() + " (error log, module state): writable",
      "ok    " + Format(cstSettingsLogDir, Tree.Path() + "Log/") + ": missing, created when the service starts",
      "ok    " + Format(cstSettingsTempDir, Tree.Path() + "Temp/") + ": missing, created when the service starts",
      "ok    " + ConnectionLine(0, "KOBALTIX") + cstConfigConnectTrue,
      "FAIL  " + ConnectionLine(1, "KOBALTIX") + cstConfigConnectingError + cstConfigCheckLogin,
  };
  // The scan's order is the file system's.
  std::vector<std::string> Modules = {
      "FAIL  Module library " + Next + " refused: built for contract version 2.0, this host has " + HostVersion,
      "ok    Module \"Записывающий модуль rb_recorder\" (RECORDER), " + Recorder + ": " + cstLoadedStr};
  // The fixed part of Expected has 8 lines, so Lines[8] is the first module line; if it names the
  // recorder, the scan found it first and the two module lines are swapped to match.
  if (Check.Lines.size() > 8 && Check.Lines[8].find(Recorder) != std::string::npos) std::swap(Modules[0], Modules[1]);
  Expected.insert(Expected.end(), Modules.begin(), Modules.end());
  Expected.push_back("info  Service RelaybirdSrv: not installed");
  // One problem for the refused connection and one for the module built for another contract
  // version.
  Expected.push_back("FAIL  2 problem(s) found");
  EXPECT_EQ(Check.Lines, Expected) << Errors();
  EXPECT_EQ(Check.Status, 1);
  // A check changes nothing: no key is written, no folder made.
  EXPECT_EQ(ReadFileBytes(Settings()), Before);
  // Log would only exist if the check had created it; it reports it as missing instead.
  EXPECT_FALSE(fs::exists(Tree.Path() + "Log"));
}

TEST_F(AdminCommands, CheckPassesWhenEverythingWorks) {
  // A local SMTP peer that keeps what it receives under Units/mail/, so the check has a relay that
  // answers.
  TSmtpPeer Relay(Units.Path() + "mail/");
  Relay.Start();
  AddMailModule();
  // Log exists this time, so its line reads "writable" rather than "missing".
  fs::create_directories(Tree.Path() + "Log");
  // Service only has TimeoutDelay and AccessLogPath, which is why the report lists the remaining
  // Service keys as defaults.
  WriteSettings("[Service]\nTimeoutDelay=0\nAccessLogPath=" + Tree.Path() + "Log\n[Connection]\nItem_0=" +
                Connection("KOBALTIX", DefaultOraPassword) + "\n[Protocols]\nMAIL=1\n" + MailSection(Relay.Port()));
  const std::string Before = ReadFileBytes(Settings());

  const TRun Check = Run("-check");

  EXPECT_EQ(Check.Lines, (std::vector<std::string>{
                             "info  Checked as user " + User(),
                             "ok    Program folder " + ExcludeTrailingPathDelimiters(Tree.Path()) +
                                 ": no other account can write it",
                             "ok    Settings file " + Settings() + " read",
                             "info  Keys missing from section \"Service\", their defaults are used: TimeoutConnect, "
                             "AccessSysLog, TempDir, WinAccount, WinPassword, WinVersion, TimeoutReconnect",
                             "ok    Data folder " + Tree.Path() + " (error log, module state): writable",
                             "ok    " + Format(cstSettingsLogDir, Tree.Path() + "Log/") + ": writable",
                             "ok    " + Format(cstSettingsTempDir, Tree.Path() + "Temp/") +
                                 ": missing, created when the service starts",
                             "ok    " + ConnectionLine(0, "KOBALTIX") + cstConfigConnectTrue,
                             "ok    Module \"" + cstMailServiceCaption + "\" (MAIL), " + Tree.Path() +
                                 "Protocols/mail.so: " + cstLoadedStr,
                             "info  Module service MAIL: Keys missing from section [MAIL], added when the service "
                             "starts: SmtpSecurity, VerifyCertificate, CAFile, SmtpUser, SmtpPassword, SenderName, "
                             "Period, PeriodType, Broadcast, Logging, ReadReceipt, CommandTimeout, RetryDelayLimit, "
                             "RetryLifetime, Sessions, MaxLettersPerMinute, MessageIdKey",
                             "ok    Module service MAIL: Sender notices@relaybird.example",
                             "ok    Module service MAIL: Relay 127.0.0.1:" + std::to_string(Relay.Port()) + " answers",
                             "ok    Module service MAIL: Outcomes are recorded by ResultStatement",
                             "info  Service RelaybirdSrv: not installed",
                             "ok    Everything the service needs works",
                         }))
      << Errors();
  // Exit status 0 only with no FAIL line in the report.
  EXPECT_EQ(Check.Status, 0);
  EXPECT_EQ(ReadFileBytes(Settings()), Before) << "the module's check wrote a key";
  // The check asks the relay whether it answers but hands over no letter.
  EXPECT_TRUE(Relay.Received().empty());
}

// "Everything works" only when a module switched on says it can deliver;
// what keeps it from delivering is a FAIL that names the key to set.
TEST_F(AdminCommands, CheckSaysWhetherTheModulesCanDeliver) {
  TSmtpPeer Relay(Units.Path() + "mail/");
  Relay.Start();
  // A port with no listener, for the case where no relay answers.
  const int Closed = FreePort();
  AddMailModule();
  AddModule("rb_recorder.so");
  // Shared by every case: Service keys and one working connection, with the modules switched on
  // per case under Protocols.
  const std::string Base = ServiceSection() + "[Connection]\nItem_0=" + Connection("KOBALTIX", DefaultOraPassword) + "\n";
  struct TCase {
    const char* Name;
    std::string Settings;
    // A case passes when each of these appears at the start of some line; the other lines may
    // vary.
    std::vector<std::string> Found;  // beginnings of lines the report must hold
    int Status;
  };
  const std::vector<TCase> Cases = {
      {"no module switched on", Base + MailSection(Relay.Port()),
       {"FAIL  " + cstServiceNonModules + ": set [Protocols] "}, 1},
      {"no relay answers", Base + "[Protocols]\nMAIL=1\n" + MailSection(Closed),
       {"FAIL  Module service MAIL: No relay answers (", "FAIL  1 problem(s) found"}, 1},
      {"a sender no relay takes", Base + "[Protocols]\nMAIL=1\n" + MailSection(Relay.Port(), "notices at example"),
       {"FAIL  Module service MAIL: " + Format(cstMailInvalidUserAdr, "notices at example"),
        "FAIL  1 problem(s) found"}, 1},
      {"outcomes not recorded", Base + "[Protocols]\nMAIL=1\n" + MailSection(Relay.Port(), "notices@relaybird.example", ""),
       {"warn  Module service MAIL: ResultStatement is not set: after a restart of the service every notice "
        "delivered is sent again, unless the preparation procedure marks the notices it prepares",
        "ok    Everything the service needs works"}, 0},
      {"only a module without a check", Base + "[Protocols]\nRECORDER=1\n" + MailSection(Relay.Port()),
       {"ok    The service can start; whether module RECORDER delivers is not known: it offers no check"}, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteSettings(Case.Settings);
    const TRun Check = Run("/CHECK");
    for (const std::string& Beginning : Case.Found) {
      // rfind at position 0 is a starts-with test.
      const auto Begins = [&Beginning](const std::string& Line) { return Line.rfind(Beginning, 0) == 0; };
      EXPECT_TRUE(std::any_of(Check.Lines.begin(), Check.Lines.end(), Begins))
          << Beginning << "\n" << ::testing::PrintToString(Check.Lines) << Errors();
    }
    const auto Works = [](const std::string& Line) {
      return Line.find("Everything the service needs works") != std::string::npos;
    };
    // The "Everything the service needs works" line must appear exactly when the case lists it
    // among its expected lines.
    EXPECT_EQ(std::any_of(Check.Lines.begin(), Check.Lines.end(), Works),
              std::any_of(Case.Found.begin(), Case.Found.end(), Works));
    EXPECT_EQ(Check.Status, Case.Status);
  }
  // Both modules off: the line names both keys.
  WriteSettings(Base + MailSection(Relay.Port()));
  const TRun Off = Run("/CHECK");
  const auto Names = [](const std::string& Line) {
    return Line.find("MAIL=1") != std::string::npos && Line.find("RECORDER=1") != std::string::npos;
  };
  EXPECT_TRUE(std::any_of(Off.Lines.begin(), Off.Lines.end(), Names)) << ::testing::PrintToString(Off.Lines);
}

// Reported, never a crash; exit status 1 for what keeps the service from
// working.
TEST_F(AdminCommands, CheckReportsWhatTheServiceCannotDo) {
  struct TCase {
    const char* Name;
    // The settings text is written with mode Mode before the run.
    std::string Settings;  // empty: no settings file
    mode_t Mode;
    std::vector<std::string> Found;  // beginnings of lines the report must hold
    int Status;
  };
  AddModule("rb_recorder.so");
  // An empty regular file; a log path beneath it cannot be created and is reported as "is not a
  // folder".
  WriteFileBytes(Units.Path() + "file", "");
  const std::string Module = "\n[Protocols]\nRECORDER=1\n";
  // A connection that works, so each case fails only for the reason it names.
  const std::string Working = "[Connection]\nItem_0=" + Connection("KOBALTIX", DefaultOraPassword);
  const std::vector<TCase> Cases = {
      {"missing settings file", "", 0600,
       {"FAIL  Settings file " + Settings() + " cannot be found: No such file or directory",
        "FAIL  No connection in section \"Connection\"", "FAIL  " + cstServiceNonModules},
       1},
      {"readable by the group", ServiceSection() + Working + Module, 0640,
       {"warn  Settings file " + Settings() + " can be read by group or others (mode 0640): it holds passwords; "
        "chmod 600 " + Settings(),
        "ok    The service can start; whether module RECORDER delivers is not known: it offers no check"},
       0},
      {"unreachable database", ServiceSection() + "[Connection]\nItem_0=" +
                                   Connection("KOBALTIX_DOWN", DefaultOraPassword) + Module, 0600,
       {"FAIL  " + ConnectionLine(0, "KOBALTIX_DOWN") + cstConfigConnectingError, "FAIL  1 problem(s) found"},
       1},
      {"log folder below a file", "[Service]\nAccessLogPath=" + Units.Path() + "file/Log\n" + Working + Module, 0600,
       {"FAIL  " + Format(cstSettingsLogDir, Units.Path() + "file/Log/") + ": " + Units.Path() + "file is not a folder",
        "FAIL  1 problem(s) found"},
       1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case starts without a settings file, so the missing-file case really has none.
    RemovePath(Settings());
    if (!Case.Settings.empty()) WriteSettings(Case.Settings, Case.Mode);

    // "/Check" is a mixed-case spelling, which ParseAdminCommand accepts.
    const TRun Check = Run("/Check");

    for (const std::string& Beginning : Case.Found) {
      const auto Begins = [&Beginning](const std::string& Line) { return Line.rfind(Beginning, 0) == 0; };
      EXPECT_TRUE(std::any_of(Check.Lines.begin(), Check.Lines.end(), Begins))
          << Beginning << "\n" << ::testing::PrintToString(Check.Lines) << Errors();
    }
    EXPECT_EQ(Check.Status, Case.Status);
    // The check never creates a settings file, not even when one is missing.
    EXPECT_EQ(fs::exists(Settings()), !Case.Settings.empty());
  }
}

// Root may write anything: for a service given to an account of its own
// (here the settings file's owner, as after the package's steps), what
// counts is what that account may write.
TEST_F(AdminCommands, CheckRunByRootChecksAsTheServiceAccount) {
  const passwd* Nobody = getpwnam("nobody");
  // Checking as another account needs root and an existing "nobody"; without them the test is
  // skipped rather than failed.
  if (geteuid() != 0 || Nobody == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  const uid_t Uid = Nobody->pw_uid;
  const gid_t Gid = Nobody->pw_gid;
  AddModule("rb_recorder.so");
  fs::create_directories(Tree.Path() + "Log");
  // The account reaches the tree and reads its settings; every folder is root's.
  chmod(Tree.Path().c_str(), 0755);
  WriteSettings(ServiceSection() + "[Connection]\nItem_0=" + Connection("KOBALTIX", DefaultOraPassword) +
                "\n[Protocols]\nRECORDER=1\n");
  // The settings file's owner is taken as the service account, so the check reports as nobody.
  ASSERT_EQ(chown(Settings().c_str(), Uid, Gid), 0);

  const TRun Account = Run("/CHECK");

  for (const std::string& Line :
       std::vector<std::string>{"info  Checked as user nobody, the service's account (root started the check)",
                                "FAIL  Data folder " + Tree.Path() +
                                    " (error log, module state): not writable: Permission denied",
                                "FAIL  " + Format(cstSettingsLogDir, Tree.Path() + "Log/") +
                                    ": not writable: Permission denied"}) {
    // Lines are compared whole, in any position of the report.
    EXPECT_NE(std::find(Account.Lines.begin(), Account.Lines.end(), Line), Account.Lines.end())
        << Line << "\n" << ::testing::PrintToString(Account.Lines) << Errors();
  }
  EXPECT_EQ(Account.Status, 1);

  // Given the folders, the account finds them writable.
  for (const std::string& Folder : {Tree.Path(), Tree.Path() + "Log"}) {
    // Once nobody owns the data and log folders, the same check finds them writable.
    ASSERT_EQ(chown(Folder.c_str(), Uid, Gid), 0);
  }
  const TRun Given = Run("/CHECK");
  EXPECT_NE(std::find(Given.Lines.begin(), Given.Lines.end(),
                      "ok    Data folder " + Tree.Path() + " (error log, module state): writable"),
            Given.Lines.end())
      << ::testing::PrintToString(Given.Lines);
}

// The unit names the account: by a number as systemd allows, or one that
// is not there, which is told instead of a check as root.
TEST_F(AdminCommands, CheckRunByRootTakesTheUnitsAccountByNameOrNumber) {
  const passwd* Nobody = getpwnam("nobody");
  if (geteuid() != 0 || Nobody == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  // systemd accepts User= as a number, so the account is named by nobody's uid.
  const std::string NobodyUid = std::to_string(Nobody->pw_uid);
  chmod(Tree.Path().c_str(), 0755);
  WriteSettings(ServiceSection());
  struct TCase {
    std::string User;
    std::string Line;
  };
  const TCase Cases[] = {
      {NobodyUid, "info  Checked as user nobody, the service's account (root started the check)"},
      {"no-such-account-here",
       "FAIL  The unit runs the service as no-such-account-here, an account that does not exist: the service "
       "cannot start; create it, or name another in WinAccount and run relaybird /install /changeaccount"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.User);
    // A unit with nothing but a User= line is enough for the check to take the account from it.
    WriteFileBytes(Units.Path() + "RelaybirdSrv.service", "[Service]\nUser=" + Case.User + "\n");
    const TRun Result = Run("/CHECK");
    EXPECT_NE(std::find(Result.Lines.begin(), Result.Lines.end(), Case.Line), Result.Lines.end())
        << ::testing::PrintToString(Result.Lines) << Errors();
    EXPECT_EQ(Result.Status, 1);
  }
}

// The e-mail module's settings that would hold its delivery, each told by
// the line that names what to mend.
TEST_F(AdminCommands, CheckTellsWhatWouldHoldTheMailModule) {
  struct TCase {
    const char* Name;
    std::string Service;  // further keys of section "Service"
    std::string Mail;     // section "MAIL"
    mode_t Mode;
    std::vector<std::string> Found;  // lines the report must hold
    int Status;
  };
  TSmtpPeer Relay(Units.Path() + "mail/");
  Relay.Start();
  AddMailModule();
  fs::create_directories(Tree.Path() + "Log");
  fs::create_directories(Tree.Path() + "Temp");
  // 64 upper-case hex digits: a valid key, which the check shows in lower case ("aaaaaaaa").
  const std::string Key(64, 'A');
  // Every key of the section but the sender and the key.
  const std::string Keys =
      "SmtpHost=127.0.0.1\nSmtpPort=" + std::to_string(Relay.Port()) + "\nSmtpSecurity=0\nVerifyCertificate=1\nCAFile=\nSmtpUser=\n"
      "SmtpPassword=\nSenderName=Relaybird\nPeriod=1\nPeriodType=1\nBroadcast=50\nLogging=1\nReadReceipt=0\n"
      "ConnectTimeout=30\nCommandTimeout=60\nResultStatement=\nRetryDelayLimit=300\nRetryLifetime=24\n"
      "Sessions=8\nMaxLettersPerMinute=0\n";
  const std::string Sender = "SenderAddress=notify@relaybird.test\n";
  // The key with a typo drops one 'A' and appends 'g': still 64 characters, but 'g' is not a
  // hexadecimal digit.
  const std::vector<TCase> Cases = {
      {"a sender with a name", "", "SenderAddress=Relaybird <noreply@relaybird.test>\nMessageIdKey=" + Key + "\n",
       0600,
       {"FAIL  Module service MAIL: " + Format(cstMailInvalidUserAdr, "Relaybird <noreply@relaybird.test>") +
        " (SenderAddress must be one bare address, local@domain, without a name or angle brackets); the service "
        "holds e-mail delivery until it is mended"},
       1},
      {"a key with a typo", "", Sender + "MessageIdKey=" + Key.substr(1) + "g\n", 0600,
       {"FAIL  Module service MAIL: MessageIdKey of section [MAIL] is not 64 hexadecimal digits: the service holds e-mail delivery and "
        "leaves the key as it is; copy the key of the other machine, or remove the line to have a new key made"},
       1},
      {"a read-only file without the key", "", Sender, 0400,
       {"FAIL  Module service MAIL: Settings file " + Settings() + " cannot be written (read-only), and section [MAIL] lacks keys the "
        "service must add: MessageIdKey; the service holds e-mail delivery until they are there"},
       1},
      {"a second machine without the key", "LeaseStatement=select 1\n", Sender, 0600,
       {"warn  Module service MAIL: A lease statement is set, so another machine may send these notices, but MessageIdKey of section "
        "[MAIL] is missing: a key of its own here gives a letter sent again by this machine another Message-ID. "
        "Copy the key from the other machine's settings file: it must equal the partner's",
        "info  Module service MAIL: Keys missing from section [MAIL], added when the service starts: MessageIdKey"},
       0},
      {"a second machine with the key in upper case", "LeaseStatement=select 1\n", Sender + "MessageIdKey=" + Key + "\n",
       0600,
       {"ok    Module service MAIL: Sender notify@relaybird.test",
        "info  Module service MAIL: A lease statement is set: MessageIdKey must equal the other machine's (here it begins with "
        "aaaaaaaa)",
        "ok    Everything the service needs works"},
       0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RemovePath(Settings());
    WriteSettings(ServiceSection() + Case.Service + "[Connection]\nItem_0=" +
                      Connection("KOBALTIX", DefaultOraPassword) + "\n[Protocols]\nMAIL=1\n[MAIL]\n" + Keys + Case.Mail,
                  Case.Mode);
    const std::string Before = ReadFileBytes(Settings());

    const TRun Check = Run("/CHECK");

    for (const std::string& Line : Case.Found) {
      EXPECT_NE(std::find(Check.Lines.begin(), Check.Lines.end(), Line), Check.Lines.end())
          << Line << "\n" << ::testing::PrintToString(Check.Lines) << Errors();
    }
    EXPECT_EQ(Check.Status, Case.Status) << ::testing::PrintToString(Check.Lines);
    // The check reports what the service would add or refuse, but it never writes the file, even
    // when keys are missing.
    EXPECT_EQ(ReadFileBytes(Settings()), Before);
  }
}

TEST_F(AdminCommands, ScrambledPasswordRoundTripsThroughTheSettingsReader) {
  // The second password has a space and a '#', the field separator of a connection entry, so a
  // scrambled form that broke the entry would not come back equal.
  for (const char* const Password : {"ZRPWKLQDVXB7", "пароль с пробелом #1"}) {
    const TRun Scramble = Run("/SCRAMBLE", std::string(Password) + "\n");
    ASSERT_EQ(Scramble.Status, 0) << Errors();
    ASSERT_EQ(Scramble.Lines.size(), 1u);
    // The scrambled line is used as the password field and read back through the same loader that
    // the service uses.
    WriteSettings("[Connection]\nItem_0=0#SERVER#USER#" + Scramble.Lines[0] + "#SCHEMA\n");
    // The loader takes the file name from SettingsFileName, so it must point at this tree's
    // settings.
    SettingsFileName = Settings();
    TConnectionList Connections(false);
    Connections.LoadConnections();
    ASSERT_EQ(Connections.Count(), 1);
    // The round trip passes only if the loader unscrambles exactly the password that was typed in.
    EXPECT_EQ(Connections.Items(0)->OraPassword, Password);
  }
}

TEST_F(AdminCommands, ScrambleRefusesWhatCannotBeStored) {
  struct TCase {
    const char* Name;
    std::string Input;
    std::string Error;
  };
  const std::vector<TCase> Cases = {
      {"empty line", "\n", "The password is empty: there is nothing to scramble.\n"},
      {"no input", "", "The password is empty: there is nothing to scramble.\n"},
      {"outside the code page", "日本\n",
       "The password holds a character that the settings file cannot store (only the characters of code page "
       "Windows-1251 can be stored).\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Scramble = Run("-scramble", Case.Input);
    EXPECT_EQ(Scramble.Status, 1);
    // A refused password prints nothing on standard output: the message goes to standard error and
    // the status is 1.
    EXPECT_TRUE(Scramble.Lines.empty());
    EXPECT_EQ(Errors(), Case.Error);
  }
}

}  // namespace
}  // namespace relaybird::test
