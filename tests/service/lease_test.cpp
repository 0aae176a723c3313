// Connection leases in simulated time against the test database: the test's
// own session stands for the other instance of the service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/settings_file.h"
#include "database_fixture.h"
#include "relaybird/ora_session.h"
#include "service_fixture.h"

namespace relaybird::test {
namespace {

const char* const AdvisoryLease = "select pg_try_advisory_lock(hashtext('relaybird:' || current_schema()))::int";
// The lease that expires, of tests/fixtures/relaybird_lease.sql.
const char* const ExpiringLease = "select relaybird_lease(:INSTANCE, :SECONDS)";
const char* const RetryServer = "KOBALTIX_RETRY";
const char* const RetrySchema = "kobaltix5_retry";

class TLeaseTest : public TServiceFixture {
 protected:
  void SetUp() override {
    TServiceFixture::SetUp();
    Install("rb_recorder");
    SetModuleEnv("RB_INTERVAL", "60");
    Other = Session(IntakeServer, IntakeSchema);
    try {
      Other->Connect();
    } catch (const std::exception& Error) {
      if (UnderCi()) FAIL() << Error.what();
      GTEST_SKIP() << "No test database: " << Error.what();
    }
  }

  static std::unique_ptr<TOraSession> Session(const std::string& Server, const std::string& Schema) {
    auto Result = NewFixtureSession();
    Result->SetServer(Server);
    Result->SetSchema(Schema);
    return Result;
  }

  // Starts with the first supervision tick a minute on, the status lines kept.
  void StartWithLease(const std::vector<std::string>& Connections, const std::string& Statement,
                      const std::string& Instance = "alpha", int Seconds = 30) {
    Configure(1, 1, 10, Connections, {"RECORDER"});
    SaveLeaseStatement(Statement);
    SaveInstanceName(Instance);
    SaveLeaseSeconds(Seconds);
    Start();
    Service->OnStatus = [this](const std::string& Line) { Status.push_back(Line); };
  }

  // Ends the server session Pid and waits until it is gone.
  static void Terminate(const std::string& Pid) {
    auto Admin = Session(IntakeServer, IntakeSchema);
    Admin->Connect();
    ASSERT_EQ(QueryValue(*Admin, "select pg_terminate_backend(" + Pid + ", 10000)::int"), "1");
  }

  std::size_t Reads(int Connection) const {
    return LogLinesWith("[#" + std::to_string(Connection) + "] ALPHA. Получен список").size() +
           LogLinesWith("[#" + std::to_string(Connection) + "] ALPHA. Нет новых сообщений").size();
  }
  // Notices handed to the module, in order.
  std::vector<std::string> Handed() const {
    std::vector<std::string> Ids;
    for (const auto& Call : Calls()) {
      if (Call[1] == "row") Ids.push_back(Call[2]);
    }
    return Ids;
  }
  std::string Line(const std::string& Status) const { return Status.substr(0, Status.find("; ", Status.find("; ") + 2)); }

  std::unique_ptr<TOraSession> Other;
  std::vector<std::string> Status;
};

TEST_F(TLeaseTest, AConnectionWhoseLeaseIsHeldElsewhereStandsByAndTakesOverWithinTenSeconds) {
  ASSERT_EQ(QueryValue(*Other, AdvisoryLease), "1");
  StartWithLease({ConnectionEntry(RetryServer, RetrySchema), ConnectionEntry(IntakeServer, IntakeSchema)},
                 AdvisoryLease);
  Advance(60000);
  EXPECT_EQ(LogLinesWith("[#0] Lease taken: this instance reads this connection").size(), 1u);
  EXPECT_EQ(LogLinesWith("[#1] Standby: this instance does not hold the lease of this connection").size(), 1u);
  ASSERT_FALSE(Status.empty());
  EXPECT_EQ(Line(Status.back()), "2 of 2 connections up; leases #0 held, #1 standby");
  EXPECT_TRUE(Service->Connections()->Sessions(1)->Connected()) << "a standby session stays open";

  Advance(10 * 60000);
  EXPECT_GE(Reads(0), 10u);
  EXPECT_EQ(Reads(1), 0u) << "nothing is read on a standby connection";
  EXPECT_EQ(LogLinesWith("Standby").size(), 1u) << "one line, not one per try";
  EXPECT_EQ(Service->tmrLease.Interval(), 7500) << "a quarter of the lease";
  EXPECT_TRUE(Service->tmrLease.Enabled());

  // The other instance's session ends, and with it its lease (waited for:
  // the server ends a session a little after its client has gone).
  Terminate(QueryValue(*Other, "select pg_backend_pid()"));
  Advance(7500);
  EXPECT_EQ(LogLinesWith("[#1] Lease taken: this instance reads this connection").size(), 1u);
  EXPECT_EQ(Line(Status.back()), "2 of 2 connections up; leases #0 held, #1 held");
  EXPECT_TRUE(Service->tmrLease.Enabled()) << "held leases are renewed on the same timer";
  Advance(60000);
  EXPECT_GE(Reads(1), 1u);
}

// The statement reads its answer from a table the test changes.
TEST_F(TLeaseTest, EachAnswerOfTheStatementDecidesBeforeTheNextReadAndIsLoggedOncePerChange) {
  ExecSql(*Other, "drop table if exists lease_answer");
  ExecSql(*Other, "create table lease_answer (held text)");
  ExecSql(*Other, "insert into lease_answer values ('1')");
  StartWithLease({ConnectionEntry(IntakeServer, IntakeSchema)}, "select held::int from lease_answer");
  Advance(60000);
  ASSERT_EQ(Reads(0), 1u);

  struct TCase {
    const char* Change;
    bool Reads;
    const char* Line;  // logged once while the answer stays
  };
  const TCase Cases[] = {
      {"update lease_answer set held = '0'", false, "[#0] Standby: this instance does not hold the lease"},
      {"update lease_answer set held = '1'", true, "[#0] Lease taken: this instance reads this connection"},
      {"update lease_answer set held = null", false, "[#0] The lease statement failed: it answered NULL"},
      {"update lease_answer set held = '2'", false, "[#0] The lease statement failed: it answered 2"},
      {"delete from lease_answer", false, "[#0] The lease statement failed: it answered no row"},
      {"drop table lease_answer", false, "[#0] The lease statement failed: "},
      {"create table lease_answer as select '1'::text as held", true, "[#0] Lease taken"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Change);
    ForgetLog();
    ExecSql(*Other, Case.Change);
    // The active connection learns it at its next read; a standby one at
    // its next try.
    Advance(60000);
    EXPECT_EQ(Reads(0), Case.Reads ? 1u : 0u);
    Advance(60000);
    EXPECT_EQ(LogLinesWith(Case.Line).size(), 1u);
    EXPECT_TRUE(Service->Connections()->Sessions(0)->Connected());
  }
  ExecSql(*Other, "drop table lease_answer");
}

TEST_F(TLeaseTest, AStatementWithAParameterIsRefusedUnrun) {
  StartWithLease({ConnectionEntry(IntakeServer, IntakeSchema)}, "select :HELD::int");
  Advance(60000);
  EXPECT_EQ(LogLinesWith("[#0] The lease statement failed: it holds the parameter :HELD (only :INSTANCE "
                         "and :SECONDS are bound)").size(),
            1u);
  EXPECT_EQ(Reads(0), 0u);
}

// The session of the active connection ends: the other instance takes the
// lease before this one connects again, and this one then stands by.
TEST_F(TLeaseTest, ALeaseLostWithItsSessionStopsReadingThere) {
  StartWithLease({ConnectionEntry(IntakeServer, IntakeSchema)}, AdvisoryLease);
  Advance(60000);
  ASSERT_EQ(Reads(0), 1u);
  const std::string Pid = QueryValue(*Other, "select pid from pg_locks where locktype = 'advisory' and "
                                             "database = (select oid from pg_database where datname = "
                                             "current_database())");
  ASSERT_FALSE(Pid.empty());
  Terminate(Pid);
  ASSERT_EQ(QueryValue(*Other, AdvisoryLease), "1");
  ForgetLog();
  Advance(60000);
  EXPECT_EQ(Reads(0), 0u);
  Advance(60000);
  EXPECT_EQ(LogLinesWith("[#0] Standby: this instance does not hold the lease").size(), 1u);
  Advance(5 * 60000);
  EXPECT_EQ(Reads(0), 0u);
  EXPECT_TRUE(Service->Connections()->Sessions(0)->Connected());
}

// The lease of the README's table and function: bound with this instance's
// name and the lease's length, held by one instance until it expires by the
// database's clock, renewed by its holder.
TEST_F(TLeaseTest, AnExpiringLeaseIsHeldUnderTheInstanceNameRenewedAndTakenOverOnlyOnceExpired) {
  ExecSql(*Other, "delete from relaybird_lease");
  StartWithLease({ConnectionEntry(IntakeServer, IntakeSchema)}, ExpiringLease, "alpha", 12);
  Advance(60000);
  ASSERT_EQ(LogLinesWith("[#0] Lease taken").size(), 1u) << LogLines().back();
  const auto Remaining = [this] {
    return std::stod(QueryValue(*Other, "select extract(epoch from expires_at - clock_timestamp()) "
                                        "from relaybird_lease where holder = 'alpha'"));
  };
  EXPECT_GT(Remaining(), 10.0) << "held for :SECONDS from the renewal";
  EXPECT_LE(Remaining(), 12.0);
  EXPECT_EQ(QueryValue(*Other, "select relaybird_lease('beta', 12)"), "0") << "not taken while it lasts";
  ExecSql(*Other, "update relaybird_lease set expires_at = clock_timestamp() + interval '1 second'");
  Advance(Service->tmrLease.Interval());
  EXPECT_GT(Remaining(), 10.0) << "renewed by the lease timer";
  EXPECT_EQ(Service->tmrLease.Interval(), 3000);

  // This instance stops renewing (its expiry is moved back): the other one
  // takes the lease, and this one stands by from its next renewal on.
  ExecSql(*Other, "update relaybird_lease set expires_at = clock_timestamp() - interval '1 second'");
  EXPECT_EQ(QueryValue(*Other, "select relaybird_lease('beta', 3600)"), "1");
  ForgetLog();
  Advance(Service->tmrLease.Interval());
  EXPECT_EQ(LogLinesWith("[#0] Standby").size(), 1u);
  Advance(120000);
  EXPECT_EQ(Reads(0), 0u);
  EXPECT_EQ(QueryValue(*Other, "select holder from relaybird_lease"), "beta");
}

// A batch goes to the module only while the lease it was read under holds:
// a read slower than two thirds of the lease keeps its batch back, and the
// next turn, the lease renewed, hands each over once, also when the database
// marked them taken as it prepared them and would not give them again.
TEST_F(TLeaseTest, ABatchReadUnderALeaseThatLapsedIsNotHandedOver) {
  ExecSql(*Other, "delete from ecfil083");
  ExecSql(*Other, "delete from qx_notice_emitent");
  ExecSql(*Other, "delete from qx_mngr_notification");
  ExecSql(*Other, "drop table if exists lease_answer");
  ExecSql(*Other, "create table lease_answer as select '1'::text as held");
  struct TCase {
    const char* Name;
    const char* Prefix;  // of the notice ids: taken ones are never read again
    std::function<void()> DuringRead;
  };
  // The simulated time a slow read reached: the clock must not go back
  // behind it, or the timers set meanwhile would never fall due.
  TTimePoint Reached{};
  const TCase Cases[] = {
      {"a read that outlasts two thirds of the lease", "L1",
       [&] {
         Clock.Set(Clock.Now() + std::chrono::seconds(21));
         Reached = Clock.Now();
       }},
      {"the same, the notices marked taken", "L2",
       [&] {
         Clock.Set(Clock.Now() + std::chrono::seconds(21));
         Reached = Clock.Now();
         ExecSql(*Other, "update ecfil083 set flag_activnosti = 1");
       }},
  };
  // One service reads in each turn: a renewal at the start of another
  // service's read would confirm the lease again before the hand-over.
  SetModuleEnv("RB_INTERVAL_BETA", "3600");
  StartWithLease({ConnectionEntry(IntakeServer, IntakeSchema)}, "select held::int from lease_answer", "alpha",
                 30);
  Advance(60000);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExecSql(*Other, "delete from ecfil083");
    const std::string Prefix = Case.Prefix;
    ExecSql(*Other, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email) "
                    "select '" + Prefix + "' || lpad(i::text, 30, '0'), 1, 1001, 5, 'a@b.example' "
                    "from generate_series(1, 3) i");
    // Once per read: the clock must not run on into the next turn's tick.
    Service->OnNoticeRead = [&, Once = true](int, std::size_t) mutable {
      if (Once) Case.DuringRead();
      Once = false;
    };
    ForgetCalls();
    ForgetLog();
    Advance(60000);
    if (Reached > Clock.Now()) Clock.Set(Reached);
    // The hand-over the read posted to the loop, due at the time it reached.
    Advance(0);
    EXPECT_FALSE(LogLinesWith(". The lease of this connection was not renewed in time: the letters wait").empty());
    EXPECT_TRUE(Handed().empty()) << "every read of the turn met the fault";
    // The next turn, the lease renewed, hands them over.
    Service->OnNoticeRead = nullptr;
    Advance(60000);
    const std::string Tail(29, '0');
    EXPECT_EQ(Handed(), (std::vector<std::string>{Prefix + Tail + "1", Prefix + Tail + "2", Prefix + Tail + "3"}));
    ExecSql(*Other, "delete from ecfil083");
  }
  ExecSql(*Other, "drop table lease_answer");
}

}  // namespace
}  // namespace relaybird::test
