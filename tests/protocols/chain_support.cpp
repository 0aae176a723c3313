/*
 * Helpers for the chain tests. InstallProgram copies the program, its library and the mail module
 * into a folder of the test's own. EmptiedChainDatabase connects to the KOBALTIX_CHAIN database
 * and deletes every notice, manager notification and outcome row before a test. Occurrences counts
 * matches in log text.
 */
#include "chain_support.h"

#include <exception>
#include <filesystem>

#include "database_fixture.h"
#include "test_support.h"

namespace relaybird::test {

namespace fs = std::filesystem;

std::string InstallProgram(const std::string& Dir) {
  // Protocols/ must exist before the module is copied into it, because copy_file does not create
  // folders.
  fs::create_directories(Dir + "Protocols");
  CopyProgram(RELAYBIRD_BIN_DIR, Dir);
  // Overwriting lets a second install into the same folder succeed.
  fs::copy_file(RB_MAIL_MODULE, Dir + "Protocols/mail.so", fs::copy_options::overwrite_existing);
  return Dir + "relaybird";
}

// On a failed connect, Reason gets the error text and the result is null; the tables are only
// emptied after a successful connect.
std::unique_ptr<TOraSession> EmptiedChainDatabase(std::string& Reason) {
  std::unique_ptr<TOraSession> Database = NewFixtureSession();
  Database->SetServer("KOBALTIX_CHAIN");
  Database->SetSchema("kobaltix5_chain");
  try {
    Database->Connect();
  } catch (const std::exception& Error) {
    Reason = Error.what();
    return nullptr;
  }
  for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification", "qx_mngr_notification_state",
                            "notice_outcome"}) {
    ExecSql(*Database, std::string("delete from ") + Table);
  }
  return Database;
}

// Matches may overlap, since the search resumes one byte after each hit: "aa" occurs twice in
// "aaa".
std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
  return Count;
}

}  // namespace relaybird::test
