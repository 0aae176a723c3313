/*
 * Supplies the test database's connection details and helpers shared by the database tests. It
 * builds settings and an unconnected session from the same constants, provides one-statement
 * helpers over TOraQuery, and offers the CI check, a pg_ctl command line and a descriptor count.
 * TDatabaseTest::SetUp connects the session that each derived test uses. Both fixtures turn a
 * missing setup into a skip locally but a failure when UnderCi holds.
 */
#include "database_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "relaybird/database_error.h"
#include "db/ora_client_homes.h"
#include "relaybird/ora_query.h"
#include "platform/text_encoding.h"

namespace relaybird::test {

const char* const TestServer = "KOBALTIX";
const char* const TestUser = "kobaltix5";
const char* const TestSchema = "kobaltix5";
const char* const PostgresHome = "PostgreSQL Unicode";

int PostgresHomeIndex() {
  const auto& Names = OraClientHomes().Names;
  for (std::size_t I = 0; I < Names.size(); ++I) {
    if (Names[I] == PostgresHome) return static_cast<int>(I);
  }
  // Returns -1 when the driver name is absent from the client homes; FixtureSettings puts the
  // value straight into OraHome.
  return -1;
}

TConnectionSettings FixtureSettings() {
  TConnectionSettings Settings;
  Settings.OraHome = PostgresHomeIndex();
  Settings.OraServer = TestServer;
  Settings.OraUser = TestUser;
  Settings.OraPassword = DefaultOraPassword;
  Settings.OraSchema = TestSchema;
  return Settings;
}

std::unique_ptr<TOraSession> NewFixtureSession() {
  auto Session = std::make_unique<TOraSession>();
  Session->SetHomeName(PostgresHome);
  Session->SetServer(TestServer);
  Session->SetUsername(TestUser);
  Session->SetPassword(DefaultOraPassword);
  Session->SetSchema(TestSchema);
  return Session;
}

void ExecSql(TOraSession& Session, const std::string& Sql) {
  TOraQuery Query;
  Query.SetSession(&Session);
  Query.SetSQL(Sql);
  Query.ExecSQL();
}

std::string QueryValue(TOraSession& Session, const std::string& Sql) {
  TOraQuery Query;
  Query.SetSession(&Session);
  Query.SetSQL(Sql);
  Query.Open();
  // An empty result throws rather than yielding an empty string, so a missing seed row cannot pass
  // as a value; the first column is read by its own name.
  if (Query.Eof()) throw EDatabaseError("No row: " + Sql);
  return Query.FieldByName(Query.FieldNames().at(0)).AsString();
}

bool UnderCi() {
  const char* Ci = std::getenv("CI");
  const char* Required = std::getenv("RELAYBIRD_REQUIRE_PEERS");
  // Only the exact texts count: CI=true or RELAYBIRD_REQUIRE_PEERS=1, while CI=1 or CI=TRUE leaves
  // this false.
  return (Ci != nullptr && std::strcmp(Ci, "true") == 0) || (Required != nullptr && std::strcmp(Required, "1") == 0);
}

std::string PgCtlCommand(const std::string& Arguments) {
  std::error_code Error;
  const std::filesystem::path Cluster = std::filesystem::read_symlink(RELAYBIRD_PG_CLUSTER, Error);
  const std::string AsServer = getuid() == 0 ? "runuser -u postgres -- " : "";
  return "cd / && " + AsServer + "/usr/lib/postgresql/15/bin/pg_ctl -D '" + (Cluster / "data").string() + "' " +
         Arguments;
}

int OpenDescriptors() {
  int Count = 0;
  DIR* Directory = opendir("/proc/self/fd");
  while (readdir(Directory) != nullptr) ++Count;
  closedir(Directory);
  // The count includes the directory's own descriptor and the . and .. entries, a constant that
  // cancels when two counts are compared.
  return Count;
}

void TOdbcConfigTest::SetUp() {
  if (std::getenv("ODBCSYSINI") == nullptr) {
    const char* Message = "ODBCSYSINI is not set: run scripts/postgres.sh start <build dir> first";
    // FAIL() returns from SetUp, so the skip below is reached only outside CI.
    if (UnderCi()) FAIL() << Message;
    GTEST_SKIP() << Message;
  }
}

void TDatabaseTest::SetUp() {
  Session = NewFixtureSession();
  try {
    Session->Connect();
  } catch (const EDatabaseError& Error) {
    // No data source (the configuration is missing) or no listener.
    bool Unreachable = Error.ErrorCode() == 12154 || Error.ErrorCode() == 12541;
    std::string Message = std::string("the test database cannot be reached: ") + Error.what() +
                          " (run scripts/postgres.sh start <build dir> and set ODBCSYSINI and ODBCINI)";
    // Only the two unreachable codes may skip; any other error, such as a refused password, fails
    // even locally, and under CI every error fails.
    if (!Unreachable || UnderCi()) FAIL() << Message;
    GTEST_SKIP() << Message;
  }
}

}  // namespace relaybird::test
