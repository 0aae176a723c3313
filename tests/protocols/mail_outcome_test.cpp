// The result statement: each letter's final outcome recorded in the
// database the letters came from, on the module's own session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "mail_fixture.h"
#include "relaybird/catalogue.h"
#include "relaybird/database_error.h"
#include "relaybird/ora_query.h"

namespace relaybird::test {
namespace {

using ::testing::HasSubstr;

// Runs the mail module against a live test database: the fixture opens its own session, rebuilds
// the outcome table and gives the host session the same connection settings, so rows the result
// statement writes can be read back here.
class TMailOutcomeTest : public TMailModuleTest {
 protected:
  void SetUp() override {
    TMailModuleTest::SetUp();
    Database = NewFixtureSession();
    // Without a reachable database the tests are skipped locally but fail under CI, so a broken
    // database setup cannot pass unnoticed there.
    try {
      Database->Connect();
    } catch (const EDatabaseError& Error) {
      if (UnderCi()) FAIL() << Error.what();
      GTEST_SKIP() << "the test database cannot be reached: " << Error.what();
    }
    // Dropping first lets the create succeed when an earlier run left the table behind.
    ExecSql(*Database, "drop table if exists kobaltix5.mail_outcome_test");
    ExecSql(*Database,
            "create table kobaltix5.mail_outcome_test (id varchar(50), id_type integer, outcome varchar(20), "
            "error_text varchar(2000))");
    // The host session takes the test session's home name, server, credentials and schema, so the
    // module's result statement reaches the same table that Outcomes reads.
    HostSession.SetHomeName(Database->HomeName());
    HostSession.SetServer(Database->Server());
    HostSession.SetUsername(Database->Username());
    HostSession.SetPassword(Database->Password());
    HostSession.SetSchema(Database->Schema());
  }
  void TearDown() override {
    // Database may be unconnected when SetUp skipped, so the drop is guarded.
    if (Database && Database->Connected()) ExecSql(*Database, "drop table if exists kobaltix5.mail_outcome_test");
    TMailModuleTest::TearDown();
  }

  // Renders each row, ordered by id, as id|id_type|outcome|null-or-text; only whether error_text
  // is set is compared, not its wording.
  std::vector<std::string> Outcomes() {
    std::vector<std::string> Rows;
    TOraQuery Query;
    Query.SetSession(Database.get());
    Query.SetSQL("select id, id_type, outcome, error_text from kobaltix5.mail_outcome_test order by id");
    for (Query.Open(); !Query.Eof(); Query.Next()) {
      Rows.push_back(Query.FieldByName("id").AsString() + "|" + Query.FieldByName("id_type").AsString() + "|" +
                     Query.FieldByName("outcome").AsString() + "|" +
                     (Query.FieldByName("error_text").IsNull() ? "null" : "text"));
    }
    return Rows;
  }

  std::unique_ptr<TOraSession> Database;
};

TEST_F(TMailOutcomeTest, DeliveredAndGivenUpLettersAreRecordedOnce) {
  MailKeys["ResultStatement"] =
      "insert into kobaltix5.mail_outcome_test (id, id_type, outcome, error_text) "
      "values (:ID, :ID_TYPE, :OUTCOME, :ERROR_TEXT)";
  LoadModule();
  // An address that cannot be used is given up at the first attempt.
  Dispatch({{"BAD'; drop table x; --", "no address", "S", "B", 2}, {"D1", "d1@example.test", "S", "B", 1}});
  // A count of 5 marks the bad address as given up; D1 was delivered and so is absent.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"BAD'; drop table x; --", 5}}));
  // A retried notice comes back once per manager row, with one id: one letter.
  Dispatch({{"D2", "d2@example.test", "S", "B", 0}, {"D2", "m2@example.test", "S", "B", 0}});
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{"BAD'; drop table x; --|2|FORMATERROR|text", "D1|1|SENDED|null",
                                                  "D2|0|SENDED|null"}));
  // D1 and the single D2 letter; the bad address never reached the peer.
  EXPECT_EQ(Peer.Received().size(), 2u);
}

TEST_F(TMailOutcomeTest, ALetterDeferredPastItsLifetimeIsGivenUpWithTheLastReply) {
  // The peer defers the late address on every attempt, and a RetryLifetime of 0 leaves the letter
  // no time to keep waiting.
  Peer.Start(TPeerTls::ptNone, {"defer=late@example.test"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["ResultStatement"] =
      "insert into kobaltix5.mail_outcome_test (id, id_type, outcome, error_text) "
      "values (:ID, :ID_TYPE, :OUTCOME, :ERROR_TEXT)";
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  MailKeys["RetryLifetime"] = "0";
  LoadModule();
  Dispatch({{"L1", "late@example.test", "S", "B", 0}});
  // The first deferral only counts 1 and writes no row; a row appears once the letter is given up.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"L1", 1}}));
  EXPECT_TRUE(Outcomes().empty());
  // Offered every turn as the host offers it: given up at its next attempt.
  EXPECT_TRUE(WaitFor([&] {
    Dispatch({{"L1", "late@example.test", "S", "B", 0}});
    return Failed() == std::map<std::string, int>{{"L1", 5}};
  }));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{"L1|0|ERRGATE|text"}));
  TOraQuery Query;
  Query.SetSession(Database.get());
  Query.SetSQL("select error_text from kobaltix5.mail_outcome_test");
  Query.Open();
  // The stored error text carries the peer's last 451 reply.
  EXPECT_THAT(Query.FieldByName("error_text").AsString(), HasSubstr("451"));
  EXPECT_THAT(LogText(), HasSubstr("; deferred for more than 0 h, given up"));
}

TEST_F(TMailOutcomeTest, AFailingStatementIsLoggedAndTheLetterStaysDelivered) {
  MailKeys["ResultStatement"] = "update kobaltix5.no_such_table set x = 1 where id = :ID";
  LoadModule();
  Dispatch({{"D2", "d2@example.test"}});
  EXPECT_TRUE(Failed().empty());
  EXPECT_EQ(Peer.Received().size(), 1u);
  // Only the message text before its %s placeholder is matched, as the rest holds the database
  // error.
  EXPECT_THAT(LogText(), HasSubstr(cstMailStatusRefreshError.substr(0, cstMailStatusRefreshError.find("%s"))));
  // A parameter of another name is refused before anything runs.
  WriteMailKey("ResultStatement", "update kobaltix5.mail_outcome_test set outcome = :STATE where id = :ID");
  Dispatch({{"D3", "d3@example.test"}});
  EXPECT_TRUE(Failed().empty());
  EXPECT_THAT(LogText(), HasSubstr(":STATE"));
}

}  // namespace
}  // namespace relaybird::test
