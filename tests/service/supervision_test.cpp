// The database supervision in simulated time, against a server that is down
// (KOBALTIX_DOWN), the test database, a login the test locks out and a
// second cluster that the test stops and starts.
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "relaybird/ora_session.h"
#include "service_fixture.h"
#include "test_databases.h"

namespace relaybird::test {
namespace {

// Prefix of connection 0's failed-attempt line, which is followed by the attempt number, and
// connection 0's attempt-limit line.
const char* const Failure0 = "[#0] Попытка установить соединение с Oracle №";
const char* const Limit0 = "[#0] Превышено чесло попыток соедиенения с Oracle...";

class TSupervisionTest : public TServiceFixture {
 protected:
  void SetUp() override {
    TServiceFixture::SetUp();
    Install("rb_recorder");
    SetModuleEnv("RB_INTERVAL", "60");
  }
  // Entries for the unreachable server and for the test database.
  std::string Down() const { return ConnectionEntry("KOBALTIX_DOWN", IntakeSchema); }
  std::string Good() const { return ConnectionEntry(IntakeServer, IntakeSchema); }
};

// Skipped (or failed, see UnderCi) in SetUp, so that the test body never runs
// without the database.
class TSupervisionDatabaseTest : public TSupervisionTest {
 protected:
  void SetUp() override {
    TSupervisionTest::SetUp();
    // A throwaway session used only to probe the database.
    auto Session = NewFixtureSession();
    try {
      Session->Connect();
    } catch (const std::exception& Error) {
      if (UnderCi()) FAIL() << Error.what();
      GTEST_SKIP() << "No test database: " << Error.what();
    }
  }
};

TEST_F(TSupervisionTest, FiveFailuresThenTheReconnectRestThenFiveMore) {
  Configure(2, 1, 10, {Down()}, {"RECORDER"});
  Start();
  // A start delay of 2 minutes gives 120000 ms.
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 120000) << "the start delay";
  for (int Attempt = 1; Attempt <= 5; ++Attempt) {
    // Attempt 1 at two minutes, then one per minute.
    Advance(Attempt == 1 ? 120000 : 60000);
    EXPECT_EQ(LogLinesWith(Failure0).size(), static_cast<std::size_t>(Attempt));
  }
  EXPECT_EQ(LogLinesWith(std::string(Failure0) + "5 неудачна").size(), 1u) << "numbered by attempt";
  // After five failures the timer takes the 10-minute reconnect period: 600000 ms.
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 600000);
  EXPECT_EQ(LogLinesWith("[#0] Ошибка соединения с базой данных: ").size(), 5u);
  // 1 ms before the rest ends there is still no attempt; at the full 600000 ms a new round starts,
  // numbered from 1 again, on the 60000 ms period.
  Advance(599999);
  EXPECT_EQ(LogLinesWith(Failure0).size(), 5u);
  Advance(1);
  EXPECT_EQ(LogLinesWith(std::string(Failure0) + "1 неудачна").size(), 2u);
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 60000);
  // With this single failing connection no limit line is written.
  EXPECT_TRUE(LogLinesWith(Limit0).empty());
  EXPECT_TRUE(LogLinesWith("Не обнаружено").empty()) << "sending never started";
}

TEST_F(TSupervisionDatabaseTest, AFailingConnectionBesideAGoodOneRestsThenGetsItsAttemptsAgain) {
  // #0 unreachable, #1 the test database.
  Configure(0, 1, 10, {Down(), Good()}, {"RECORDER"});
  Start();
  EXPECT_EQ(LogLinesWith("[#1] Установлено соединение с Oracle №1").size(), 1u);
  EXPECT_FALSE(Service->NoConnection());
  // Attempts at 0 to 4 minutes, the limit line at 5, the rest until 15.
  Advance(14 * 60000);
  EXPECT_EQ(LogLinesWith(Failure0).size(), 5u);
  EXPECT_EQ(LogLinesWith(Limit0).size(), 1u);
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 60000) << "the good connection keeps the short period";
  // Minute 15 ends the rest; #0's attempts start over at 1.
  Advance(60000);
  EXPECT_EQ(LogLinesWith(std::string(Failure0) + "1 неудачна").size(), 2u) << "a new round of attempts";
  // Minutes 15 to 19 bring the second five attempts, and with them a second limit line.
  Advance(5 * 60000);
  EXPECT_EQ(LogLinesWith(Failure0).size(), 10u);
  EXPECT_EQ(LogLinesWith(Limit0).size(), 2u) << "once per round";
  EXPECT_EQ(LogLinesWith("[#1] Установлено соединение").size(), 1u) << "the open session is left alone";
  EXPECT_FALSE(LogLinesWith("[#1] ALPHA. ").empty());
}

TEST_F(TSupervisionDatabaseTest, ADatabaseDownAtTheStartIsServedOnceItComesBack) {
  TSecondCluster Second;
  // The second cluster is down at the start; the override points the name KOBALTIX_SECOND at its
  // port.
  Second.Stop();
  TDataSourcesOverride Sources(DataSourcesWith(LogDir.Path(), "KOBALTIX_SECOND", Second.Port(), "kobaltix5_second"));
  Configure(0, 1, 10, {Good(), ConnectionEntry("KOBALTIX_SECOND", "kobaltix5_second")}, {"RECORDER"});
  Start();
  // Five attempts at minutes 0 to 4, then the limit line.
  Advance(5 * 60000);
  EXPECT_EQ(LogLinesWith("[#1] Попытка установить соединение с Oracle №").size(), 5u);
  EXPECT_EQ(LogLinesWith("[#1] Превышено").size(), 1u);
  // Started during #1's rest: at minute 14 it is still not tried, and at minute 15 the new round
  // connects on its first attempt.
  Second.Start();
  Advance(9 * 60000);
  EXPECT_TRUE(LogLinesWith("[#1] Установлено соединение").empty()) << "still resting";
  Advance(60000);
  EXPECT_EQ(LogLinesWith("[#1] Установлено соединение с Oracle №1").size(), 1u);
  EXPECT_TRUE(Service->Connections()->Sessions(1)->Connected());
  // The good connection stays connected throughout.
  EXPECT_TRUE(Service->Connections()->Sessions(0)->Connected());
}

TEST_F(TSupervisionDatabaseTest, AConnectionMadeOnItsFifthAttemptKeepsSendingGoing) {
  // The login is locked out for the first four attempts.
  auto Late = NewFixtureSession();
  // Logs in with the real password and sets the lockout one, so the service's attempts fail.
  Late->SetServer(IntakeServer);
  Late->SetUsername("kobaltix5_late");
  Late->SetPassword("LATE_PASSWORD");
  Late->SetSchema(IntakeSchema);
  Late->Connect();
  ExecSql(*Late, "alter role current_user password 'LOCKED_OUT'");
  Late->Disconnect();
  const std::string LateEntry = ConnectionEntry(IntakeServer, IntakeSchema, "kobaltix5_late", "") ;
  Configure(0, 1, 10, {Down(), LateEntry}, {"RECORDER"});
  // The settings file stores the password scrambled; the default password
  // is not this login's, so the entry is written with the right one.
  {
    // Item 1 is rewritten with the real password, so the settings file stores it scrambled the way
    // the service reads it.
    TConnectionList List(false);
    List.LoadConnections();
    TConnectionSettings Settings = *List.Items(1);
    Settings.OraPassword = "LATE_PASSWORD";
    List.Update(1, Settings);
    List.SaveConnections();
  }
  Start();
  // Attempts at minutes 0 to 3 fail, the fourth at minute 3.
  Advance(3 * 60000);
  EXPECT_EQ(LogLinesWith("[#1] Попытка установить соединение с Oracle №4 неудачна").size(), 1u);
  // Logs in with the lockout password and restores the real one.
  Late->SetPassword("LOCKED_OUT");
  Late->Connect();
  ExecSql(*Late, "alter role current_user password 'LATE_PASSWORD'");
  Late->Disconnect();
  // Minute 4: attempt 5 succeeds.
  Advance(60000);
  EXPECT_EQ(LogLinesWith("[#1] Установлено соединение с Oracle №5").size(), 1u);
  EXPECT_FALSE(Service->NoConnection()) << "an open session is never exhausted";
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 60000);
  // Counts below see only the next five minutes.
  ForgetLog();
  Advance(5 * 60000);
  EXPECT_GE(LogLinesWith("[#1] ALPHA. ").size(), 5u) << "sending goes on";
  // Connection #0 reaches its limit in this window, so its one limit line appears here.
  EXPECT_EQ(LogLinesWith(Limit0).size(), 1u);
}

TEST_F(TSupervisionTest, WithoutConnectionsEveryTickIsAnExhaustedRound) {
  // No connections at all: at the start the timer is already on the 600000 ms reconnect period.
  Configure(0, 1, 10, {}, {"RECORDER"});
  Start();
  EXPECT_TRUE(Service->NoConnection());
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 600000);
  EXPECT_TRUE(Service->tmrOraConnection.Enabled());
  Advance(3 * 600000);
  // After three reconnect periods the sending timer is still off.
  EXPECT_FALSE(Service->tmrSendMessages.Enabled());
  EXPECT_TRUE(LogLinesWith("Не обнаружено").empty());
}

TEST_F(TSupervisionTest, AConnectPeriodOfZeroLeavesOnlyTheReconnectRounds) {
  // A connect period of 0 leaves only the attempt at the start.
  Configure(0, 0, 10, {Down()}, {"RECORDER"});
  Start();
  EXPECT_EQ(LogLinesWith(Failure0).size(), 1u);
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 0);
  Advance(60 * 60000);
  EXPECT_EQ(LogLinesWith(Failure0).size(), 1u) << "an interval of 0 never fires";
}

TEST_F(TSupervisionDatabaseTest, AStopDuringATickWaitsForItAndLeavesTheTimersOff) {
  // Makes the recorder's Execute slow, so the stop lands while a tick is dispatching.
  SetModuleEnv("RB_EXECUTE_SLEEP", "300");
  Configure(1, 1, 10, {Good()}, {"RECORDER"});
  Start();
  // Advance runs on its own thread because it blocks in AwaitRound while the tick runs; Stop comes
  // from the test thread.
  std::thread Main([&] { Advance(60000); });
  // A stop that comes before the connection is made skips it; this one comes
  // once it is made, while the tick dispatches (the module's Execute sleeps).
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits at most 20 seconds of real time for the connection line.
  while (LogLinesWith("[#0] Установлено соединение").empty() && std::chrono::steady_clock::now() < Limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Stop();
  Main.join();
  // After Stop both timers are off, the connection list is gone, and the shutdown line comes last.
  EXPECT_FALSE(Service->tmrOraConnection.Enabled());
  EXPECT_FALSE(Service->tmrSendMessages.Enabled());
  EXPECT_EQ(Service->Connections(), nullptr);
  ASSERT_FALSE(LogLines().empty());
  EXPECT_EQ(LogLines().back(), "Завершение работы службы Relaybird");
  // One connection line only: the stop did not start another round.
  EXPECT_EQ(LogLinesWith("[#0] Установлено соединение").size(), 1u);
}

}  // namespace
}  // namespace relaybird::test
