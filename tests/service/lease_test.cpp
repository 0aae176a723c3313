// Connection leases in simulated time against the test database: the test's
// own session stands for the other instance of the service.
#include <gtest/gtest.h>

#include "core/settings_file.h"
#include "database_fixture.h"
#include "relaybird/ora_session.h"
#include "service_fixture.h"

namespace relaybird::test {
namespace {

const char* const AdvisoryLease = "select pg_try_advisory_lock(hashtext('relaybird:' || current_schema()))::int";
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
  void StartWithLease(const std::vector<std::string>& Connections, const std::string& Statement) {
    Configure(1, 1, 10, Connections, {"RECORDER"});
    SaveLeaseStatement(Statement);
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
    return LogLinesWith("[#" + std::to_string(Connection) + "] ALPHA. ").size();
  }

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
  EXPECT_EQ(Status.back().substr(0, Status.back().find(';')), "2 of 2 connections up (1 standby)");
  EXPECT_TRUE(Service->Connections()->Sessions(1)->Connected()) << "a standby session stays open";

  Advance(10 * 60000);
  EXPECT_GE(Reads(0), 10u);
  EXPECT_EQ(Reads(1), 0u) << "nothing is read on a standby connection";
  EXPECT_EQ(LogLinesWith("Standby").size(), 1u) << "one line, not one per try";
  EXPECT_EQ(Service->tmrLease.Interval(), 10000);
  EXPECT_TRUE(Service->tmrLease.Enabled());

  // The other instance's session ends, and with it its lease (waited for:
  // the server ends a session a little after its client has gone).
  Terminate(QueryValue(*Other, "select pg_backend_pid()"));
  Advance(10000);
  EXPECT_EQ(LogLinesWith("[#1] Lease taken: this instance reads this connection").size(), 1u);
  EXPECT_EQ(Status.back().substr(0, Status.back().find(';')), "2 of 2 connections up");
  EXPECT_FALSE(Service->tmrLease.Enabled()) << "nothing stands by any more";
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
  EXPECT_EQ(LogLinesWith("[#0] The lease statement failed: it holds the parameter :HELD").size(),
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

}  // namespace
}  // namespace relaybird::test
