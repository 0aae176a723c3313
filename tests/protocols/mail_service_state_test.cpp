// The program in the service role with the e-mail module, as the chain test
// runs it: a deferral that outlives a restart of the service process, and
// settings the service's own account cannot write. Runs with the chain test,
// alone: it uses the chain's database.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue_environment.h"
#include "chain_support.h"
#include "database_fixture.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/ora_session.h"
#include "smtp_peer.h"
#include "test_databases.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

const auto* const CatalogueEnvironment = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

const char* const LateId = "L0000000000000000000000000000001";

class TMailServiceStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Reason;
    Database = EmptiedChainDatabase(Reason);
    if (!Database) {
      if (UnderCi()) FAIL() << Reason;
      GTEST_SKIP() << "No test database: " << Reason;
    }
    InstallProgram(App());
  }

  std::string App() const { return Dir.Path() + "app/"; }
  std::string Program() const { return App() + "relaybird"; }
  std::string Settings() const { return App() + "Relaybird.ini"; }
  std::string StateFile() const { return App() + "Relaybird_MAIL.state"; }

  // Every key the service reads, so that it has none to add; section "MAIL"
  // without MessageIdKey, with MoreMail.
  void WriteSettings(const std::string& MoreMail) {
    WriteFileBytes(Settings(),
                   "[Service]\nAccessLogPath=" + Dir.Path() + "log/\nTempDir=" + Dir.Path() +
                       "temp/\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\nAccessSysLog=0\n"
                       "WinAccount=\nWinPassword=\nWinVersion=Linux\nMetricsAddress=\nLeaseStatement=\n"
                       "[Connection]\nItem_0=0#KOBALTIX_CHAIN#kobaltix5##kobaltix5_chain\n[Protocols]\nMAIL=1\n"
                       "[MAIL]\nSmtpHost=127.0.0.1\nSmtpPort=" + std::to_string(Peer.Port()) +
                       "\nSmtpSecurity=0\nVerifyCertificate=1\nCAFile=\nSmtpUser=\nSmtpPassword=\n"
                       "SenderAddress=notify@chain.example\nSenderName=Relaybird\nPeriod=1\nPeriodType=0\n"
                       "Broadcast=50\nLogging=1\nReadReceipt=0\nConnectTimeout=5\nCommandTimeout=10\n"
                       "RetryDelayLimit=300\nSessions=1\nMaxLettersPerMinute=0\nResultStatement=select orvanta5_bd.record_outcome(:ID, :ID_TYPE, "
                       ":OUTCOME, :ERROR_TEXT)\n" + MoreMail);
  }

  void InsertNotice(const std::string& Id, const std::string& Address) {
    ExecSql(*Database, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email, "
                       "notice_text) values ('" + Id + "', 1, 1001, 5, '" + Address + "', 'Остаток')");
  }

  std::string LogText() const {
    std::string Text;
    if (!fs::is_directory(Dir.Path() + "log")) return Text;
    for (const auto& Entry : fs::directory_iterator(Dir.Path() + "log")) Text += ReadFileBytes(Entry.path().string());
    return Text;
  }

  std::string Scalar(const std::string& Sql) { return QueryValue(*Database, Sql); }

  std::unique_ptr<TOraSession> Database;
  TTempDir Dir;
  TSmtpPeer Peer{Dir.Path() + "mail/"};
  TServiceProcess Service{Program()};
};

// The relay defers one recipient for good; with a lifetime of 0 hours the
// letter is given up at its second attempt, which comes after the restart.
TEST_F(TMailServiceStateTest, ARestartInTheMiddleOfADeferralCarriesOnItsLifetime) {
  Peer.Start(TPeerTls::ptNone, {"defer=late@chain.example"});
  WriteSettings("RetryLifetime=0\n");
  InsertNotice(LateId, "late@chain.example");
  InsertNotice("C0000000000000000000000000000001", "c1@chain.example");

  Service.Start();
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(LogText(), "; deferred, next attempt in ") >= 1; }, 60s))
      << LogText();
  EXPECT_EQ(Service.Stop(), 0);
  ASSERT_TRUE(!fs::exists(StateFile()) || fs::is_regular_file(StateFile()));
  EXPECT_THAT(fs::exists(StateFile()) ? ReadFileBytes(StateFile()) : "no state file",
              HasSubstr(std::string("\nletter ") + LateId + " 1 0 "));
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where id = '" + std::string(LateId) + "'"), "0");

  Service.Start();
  EXPECT_TRUE(WaitUntil(
      [&] { return Scalar("select count(*) from notice_outcome where id = '" + std::string(LateId) + "'") == "1"; },
      60s))
      << LogText();
  EXPECT_EQ(Service.Stop(), 0);
  // One deferral in all: the first attempt after the restart was the last.
  EXPECT_EQ(Occurrences(LogText(), "; deferred, next attempt in "), 1u) << LogText();
  EXPECT_EQ(Occurrences(LogText(), "; deferred for more than 0 h, given up"), 1u);
  EXPECT_EQ(Scalar("select outcome from notice_outcome where id = '" + std::string(LateId) + "'"), "ERRGATE");
  EXPECT_THAT(Scalar("select error_text from notice_outcome where id = '" + std::string(LateId) + "'"),
              HasSubstr("451"));
  EXPECT_EQ(Peer.Received().size(), 1u);
}

// As the installer leaves it: the program's folder root's, with the group
// of the service's account allowed to add its own files (sticky), the
// settings file root's and only readable to the account.
TEST_F(TMailServiceStateTest, ASettingsFileTheAccountCannotWriteHoldsDeliveryWithAnErrorLine) {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Reason;
  if (!TestAccount(Uid, Gid, Reason)) {
    if (UnderCi()) FAIL() << Reason;
    GTEST_SKIP() << Reason;
  }
  Peer.Start();
  WriteSettings("RetryLifetime=24\n");
  for (const std::string& Folder : {Dir.Path() + "log", Dir.Path() + "temp"}) {
    fs::create_directories(Folder);
    ASSERT_EQ(chown(Folder.c_str(), Uid, Gid), 0);
  }
  const std::string ErrorLog = App() + "Relaybird_Errors.log";
  WriteFileBytes(ErrorLog, "");
  ASSERT_EQ(chown(ErrorLog.c_str(), Uid, Gid), 0);
  ASSERT_EQ(chown(App().c_str(), 0, Gid), 0);
  chmod(App().c_str(), 01775);
  chmod(Dir.Path().c_str(), 0755);
  chmod(Settings().c_str(), 0644);
  for (int I = 1; I <= 3; ++I) InsertNotice("A000000000000000000000000000000" + std::to_string(I), "a" + std::to_string(I) + "@chain.example");

  // What the administrator is told before starting it.
  const std::string Check = "runuser -u relaybird-test -- " + Program() + " /CHECK 2>&1";
  std::string Output;
  if (FILE* Pipe = popen(Check.c_str(), "r")) {
    char Buffer[4096];
    for (std::size_t Size; (Size = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, Size);
    pclose(Pipe);
  }
  EXPECT_THAT(Output, HasSubstr("FAIL  Module service MAIL: Settings file " + Settings() + " cannot be written (" + Settings() +
                                ": Permission denied for user relaybird-test), and section [MAIL] lacks keys the "
                                "service must add: MessageIdKey"));

  const TSharedDataSources Sources(Dir.Path() + "odbc/");
  Service.RunAs(Uid, Gid);
  Service.Start();
  const std::string Held = "The settings cannot be used: key MessageIdKey of section [MAIL] is missing and a new "
                           "key cannot be stored: Unable to write to " + Settings();
  ASSERT_TRUE(WaitUntil([&] { return LogText().find(Held) != std::string::npos; }, 60s)) << LogText();
  ASSERT_TRUE(WaitUntil([&] { return LogText().find(cstServiceWaitModule) != std::string::npos; }, 30s))
      << LogText();
  EXPECT_EQ(Occurrences(LogText(), Held), 1u) << LogText();
  EXPECT_TRUE(Peer.Received().empty());
  EXPECT_EQ(Scalar("select count(*) from notice_outcome"), "0");

  // The administrator adds the key; the letters go without a restart.
  TIniFile(Settings()).WriteString("MAIL", "MessageIdKey", std::string(64, 'e'));
  EXPECT_TRUE(WaitUntil([&] { return Scalar("select count(*) from notice_outcome") == "3"; }, 60s)) << LogText();
  EXPECT_EQ(Service.Stop(), 0);
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'SENDED'"), "3");
  EXPECT_EQ(Peer.Received().size(), 3u);
  EXPECT_THAT(LogText(), HasSubstr("The settings can be used again; delivery resumes"));
}

}  // namespace
}  // namespace relaybird::test
