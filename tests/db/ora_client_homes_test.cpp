/*
 * Checks the client-home registry against the ODBC configuration of scripts/postgres.sh. It
 * confirms one shared OraClientHomes instance, the drivers in their configured order with the
 * default, and the server aliases per driver. The fixture clears TNS_ADMIN for each test so alias
 * lookup reads the Oracle home's own tnsnames.ora. TnsAdminTakesPrecedence then sets TNS_ADMIN
 * itself to show that it overrides that home.
 */
#include "db/ora_client_homes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "database_fixture.h"
#include "test_support.h"

namespace relaybird {
namespace {

// The private configuration of scripts/postgres.sh: the PostgreSQL driver,
// then an Oracle client whose home holds tests/fixtures/oracle_home/network/
// admin/tnsnames.ora; the data source "Default" uses the PostgreSQL driver.
class TClientHomesTest : public test::TOdbcConfigTest {
 protected:
  void SetUp() override {
    if (const char* Value = std::getenv("TNS_ADMIN")) SavedTnsAdmin = Value;
    unsetenv("TNS_ADMIN");
    TOdbcConfigTest::SetUp();
  }
  void TearDown() override {
    // Restores only a non-empty saved value; a variable that was unset, or set empty, stays unset.
    if (!SavedTnsAdmin.empty()) setenv("TNS_ADMIN", SavedTnsAdmin.c_str(), 1);
  }
  std::string SavedTnsAdmin;
};

TEST_F(TClientHomesTest, DriversInOrderWithTheDefault) {
  std::vector<const TOraClientHomes*> Seen(4);
  std::vector<std::thread> Threads;
  // Four threads ask for the registry at once; equal addresses show a single instance even under
  // concurrent first use.
  for (auto& Slot : Seen) Threads.emplace_back([&Slot] { Slot = &OraClientHomes(); });
  for (auto& Thread : Threads) Thread.join();
  for (const auto* Homes : Seen) EXPECT_EQ(Homes, Seen.front());

  const TOraClientHomes& Homes = OraClientHomes();
  EXPECT_EQ(Homes.Names, (std::vector<std::string>{"PostgreSQL Unicode", "Oracle in OraClient19Home1"}));
  EXPECT_EQ(Homes.DefaultIndex, 0);
}

TEST_F(TClientHomesTest, AliasesSortedWithoutCaseAndEachOnce) {
  // Data sources are both user and system ones here: each appears once.
  EXPECT_EQ(GetServerAliases("postgresql unicode"),
            (std::vector<std::string>{"Default", "KOBALTIX", "KOBALTIX_BENCH", "KOBALTIX_CHAIN",
                                      "KOBALTIX_CONFIG", "KOBALTIX_DOWN", "KOBALTIX_INTAKE", "KOBALTIX_PROCESS",
                                      "KOBALTIX_RETRY", "KOBALTIX_THROUGHPUT", "KOBALTIX_UNIT",
                                      "KOBALTIX_UNIT_LOCAL"}));
  // Mixed-case aliases sort without regard to case, and the lower-case driver name above still
  // matched its driver.
  EXPECT_EQ(GetServerAliases("Oracle in OraClient19Home1"),
            (std::vector<std::string>{"Archive", "kobaltix", "KOBALTIX.WORLD", "ORCL"}));
  // An unknown driver gives an empty list, not an error.
  EXPECT_TRUE(GetServerAliases("No such driver").empty());
}

TEST_F(TClientHomesTest, TnsAdminTakesPrecedence) {
  test::TTempDir Dir;
  test::WriteFileBytes(Dir.Path() + "tnsnames.ora", "zeta = (DESCRIPTION = (ADDRESS = (HOST = z)))\n");
  setenv("TNS_ADMIN", Dir.Path().c_str(), 1);
  EXPECT_EQ(GetServerAliases("Oracle in OraClient19Home1"), (std::vector<std::string>{"zeta"}));
  // Unset here so that only TearDown's restore, if any, sets it again.
  unsetenv("TNS_ADMIN");
}

}  // namespace
}  // namespace relaybird
