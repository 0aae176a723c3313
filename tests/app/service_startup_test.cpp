// The program in the service role while its database accepts connections
// and never answers (a listener of the test's own): it reports itself ready
// and keeps its watchdog going while the connect waits, serves the database
// once the address answers, and a stop during the connects ends it without
// the attempts still to come.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "relaybird/ora_session.h"
#include "service_process_support.h"
#include "test_databases.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

using namespace std::chrono_literals;

const char* const Stopped = "Завершение работы службы Relaybird";

class TServiceStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = NewFixtureSession();
    Session->SetServer("KOBALTIX_PROCESS");
    Session->SetSchema("kobaltix5_process");
    try {
      Session->Connect();
    } catch (const std::exception& Error) {
      if (UnderCi()) FAIL() << Error.what();
      GTEST_SKIP() << "No test database: " << Error.what();
    }
    for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification"}) {
      ExecSql(*Session, std::string("delete from ") + Table);
    }
    Program = InstallProgram(Dir.Path() + "app/");
    Sources = DataSourcesWith(Dir.Path(), "KOBALTIX_SILENT", Silent.Port(), "kobaltix5_process");
  }
  void TearDown() override {
    if (Child > 0) AwaitExit(Child, Status, 0s);
  }

  // The service with one connection per entry, all to the silent address,
  // and a start delay of 0.
  void Run(int Connections) {
    std::string Text = "[Service]\nAccessLogPath=" + Dir.Path() + "log\nTempDir=" + Dir.Path() +
                       "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\n[Connection]\n";
    for (int I = 0; I < Connections; ++I) {
      Text += "Item_" + std::to_string(I) + "=0#KOBALTIX_SILENT#kobaltix5##kobaltix5_process\n";
    }
    WriteFileBytes(Dir.Path() + "app/Relaybird.ini", Text + "[Protocols]\nRECORDER=1\n");
    Child = fork();
    if (Child == 0) {
      setenv("ODBCINI", Sources.c_str(), 1);
      setenv("NOTIFY_SOCKET", (Dir.Path() + "notify").c_str(), 1);
      setenv("WATCHDOG_USEC", "400000", 1);
      setenv("RB_RECORD_FILE", Calls().c_str(), 1);
      setenv("RB_INTERVAL", "1", 1);
      execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  std::string Calls() const { return Dir.Path() + "calls.txt"; }
  std::size_t LogLinesWith(const std::string& Text) const {
    const std::vector<std::string> Log = LogTexts(Dir.Path() + "log");
    return static_cast<std::size_t>(
        std::count_if(Log.begin(), Log.end(), [&](const std::string& L) { return L.find(Text) != std::string::npos; }));
  }
  // Ready, and three keep-alives more than when the connect began, all before
  // the connect gave up.
  void ExpectReadyAndAliveWhileTheConnectWaits() {
    ASSERT_TRUE(AwaitCondition([&] { return Silent.Silent() > 0; }, 60s)) << "no connect came";
    const std::size_t Before = Notify.Count("WATCHDOG=1");
    AwaitCondition(
        [&] {
          return Silent.GivenUp() > 0 || (Notify.Count("READY=1") > 0 && Notify.Count("WATCHDOG=1") >= Before + 3);
        },
        60s);
    EXPECT_EQ(Silent.GivenUp(), 0) << "the connect ended before the service was ready and alive";
    EXPECT_EQ(Notify.Count("READY=1"), 1u);
    EXPECT_GE(Notify.Count("WATCHDOG=1"), Before + 3);
  }

  std::unique_ptr<TOraSession> Session;
  TTempDir Dir;
  TSilentListener Silent;
  TNotifySocket Notify{Dir.Path() + "notify"};
  std::string Program;
  std::string Sources;
  pid_t Child = -1;
  int Status = 0;
};

TEST_F(TServiceStartupTest, ReadyAndAliveWhileTheDatabaseNeverAnswersThenServedOnceItDoes) {
  InsertNotices(*Session, 1, 30);
  Run(1);
  ExpectReadyAndAliveWhileTheConnectWaits();

  Silent.Forward(std::stoi(QueryValue(*Session, "show port")));
  // The next round, a minute after the first, reaches the database.
  EXPECT_TRUE(AwaitCondition([&] { return HandedIds(Calls()).size() == 30; }, 150s))
      << HandedIds(Calls()).size() << " handed over";
  EXPECT_EQ(LogLinesWith("[#0] Попытка установить соединение с Oracle №1 неудачна"), 1u);
  EXPECT_EQ(LogLinesWith("[#0] Установлено соединение с Oracle №2"), 1u);

  kill(Child, SIGTERM);
  ASSERT_TRUE(AwaitExit(Child, Status, 60s));
  Child = -1;
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(Notify.Count("STOPPING=1"), 1u);
}

TEST_F(TServiceStartupTest, AStopWhileTheConnectsWaitEndsTheServiceWithoutTheAttemptsToCome) {
  Run(3);
  ExpectReadyAndAliveWhileTheConnectWaits();

  kill(Child, SIGTERM);
  ASSERT_TRUE(AwaitExit(Child, Status, 60s)) << "the stop waited for more than the connect under way";
  Child = -1;
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(Silent.Silent(), 1) << "one connect, the one under way";
  for (const char* Other : {"[#1] Попытка", "[#1] Ошибка", "[#2] Попытка", "[#2] Ошибка"}) {
    EXPECT_EQ(LogLinesWith(Other), 0u) << Other;
  }
  const std::vector<std::string> Log = LogTexts(Dir.Path() + "log");
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(Log.back(), Stopped);
}

}  // namespace
}  // namespace relaybird::test
