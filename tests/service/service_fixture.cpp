/*
 * Drives one service object through its start, simulated time and stop for the service tests.
 * Configure writes a settings file that puts the log and temporary folders inside the test's own
 * folder. Start builds the service on the fixture's event loop, collects its status lines and runs
 * whatever is due at once. Advance then moves the manual clock timer by timer, waiting after each
 * firing for the supervision round and the database work to end, so that a test sees each round's
 * results before time goes on. The log helpers read that service's process log back from the same
 * folder.
 */
#include "service_fixture.h"

#include <thread>

#include "catalogue_environment.h"
#include "db/ora_client_homes.h"
#include "relaybird/catalogue.h"
#include "relaybird/process_log.h"
#include "service/service_lock.h"
#include "test_support.h"

namespace relaybird::test {

const char* const IntakeServer = "KOBALTIX_INTAKE";
const char* const IntakeSchema = "kobaltix5_intake";

namespace {

::testing::Environment* const Catalogue = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

int PostgresHome() {
  // Position of the named client home in OraClientHomes().Names, or 0 when none matches; it
  // becomes the first field of a connection entry.
  const auto& Names = OraClientHomes().Names;
  for (std::size_t I = 0; I < Names.size(); ++I) {
    if (Names[I] == "PostgreSQL Unicode") return static_cast<int>(I);
  }
  return 0;
}

}  // namespace

std::string ConnectionEntry(const std::string& Server, const std::string& Schema, const std::string& User,
                            const std::string& Password) {
  // For example, home 2, server S, user U, an empty password and schema X give "2#S#U##X".
  return std::to_string(PostgresHome()) + "#" + Server + "#" + User + "#" + Password + "#" + Schema;
}

void TServiceFixture::SetUp() {
  TModuleFixture::SetUp();
  // The service logs under its own lock, as in the program.
  SetLogLock(&ServiceLock);
}

void TServiceFixture::TearDown() {
  // Reset first, so the service is destroyed before the base fixture tears down its part.
  Service.reset();
  TModuleFixture::TearDown();
}

void TServiceFixture::Configure(int TimeoutDelay, int TimeoutConnect, int TimeoutReconnect,
                                const std::vector<std::string>& Connections,
                                const std::vector<std::string>& ModulesOn) {
  // LogDir.Path() ends in a separator (the lifecycle tests compare against Path() + "Temp/"), so
  // the temporary folder lies inside the test's folder.
  std::string Text = "[Service]\nAccessLogPath=" + LogDir.Path() + "\nTempDir=" + LogDir.Path() +
                     "Temp\nTimeoutDelay=" + std::to_string(TimeoutDelay) +
                     "\nTimeoutConnect=" + std::to_string(TimeoutConnect) +
                     "\nTimeoutReconnect=" + std::to_string(TimeoutReconnect) + "\n[Connection]\n";
  for (std::size_t I = 0; I < Connections.size(); ++I) {
    // Entries are numbered from Item_0 in the order given; that index is the #n of the log lines.
    Text += "Item_" + std::to_string(I) + "=" + Connections[I] + "\n";
  }
  Text += "[Protocols]\n";
  // Each module ID given is switched on as ID=1; the others stay off.
  for (const std::string& Id : ModulesOn) Text += Id + "=1\n";
  WriteSettings(Text);
}

void TServiceFixture::Start() {
  Service = std::make_unique<TRelaybirdSrv>(Loop);
  // Hooked before ServiceStart, so even the first status line is collected.
  Service->OnStatus = [this](const std::string& Text) { Statuses.push_back(Text); };
  Started = Clock.Now();
  bool Done = false;
  Service->ServiceStart(Done);
  // ServiceStart reports success through Done.
  ASSERT_TRUE(Done);
  Advance(0);
}

void TServiceFixture::Stop() {
  bool Stopped = false;
  Service->ServiceStop(Stopped);
  EXPECT_TRUE(Stopped);
}

void TServiceFixture::Advance(std::int64_t Milliseconds) {
  // The target is fixed before any timer runs. With a timer due at now + 60000, Advance(60000)
  // fires it with the clock at that point, and the clock then ends at the target.
  const TTimePoint Target = Clock.Now() + std::chrono::milliseconds(Milliseconds);
  AwaitRound();
  TTimePoint Due{};
  // HasFatalFailure stops the loop once AwaitRound's assertion has failed, instead of firing
  // further timers.
  while (!HasFatalFailure() && Loop.NextDue(Due) && Due <= Target) {
    // The clock only ever moves forward; a timer already overdue runs at the current time.
    if (Due > Clock.Now()) Clock.Set(Due);
    Loop.RunDue();
    AwaitRound();
  }
  Clock.Set(Target);
}

void TServiceFixture::AwaitRound() const {
  // A round makes at most a few connects, each bounded by the login timeout;
  // the reads it and the send ticks hand to the connections' workers post
  // their hand-over to the loop.
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Polls every millisecond against a real-time bound of two minutes; on timeout the ASSERT
  // returns from this method only.
  while (Service && (Service->SupervisionRunning() || Service->DatabaseWorkPending())) {
    ASSERT_LT(std::chrono::steady_clock::now(), Limit) << "the supervision round does not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::int64_t TServiceFixture::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock.Now() - Started).count();
}

std::vector<std::string> TServiceFixture::LogLines() const {
  // Reads the log file named for this service in LogDir, so Service must exist.
  return ProcessLogTexts(ProcessLogFileName(Service.get(), LogDir.Path(), ""));
}

std::vector<std::string> TServiceFixture::LogLinesWith(const std::string& Text) const {
  std::vector<std::string> Found;
  for (const std::string& Line : LogLines()) {
    if (Line.find(Text) != std::string::npos) Found.push_back(Line);
  }
  return Found;
}

// Deletes the log file, so later counts see only lines written after it.
void TServiceFixture::ForgetLog() const { RemovePath(ProcessLogFileName(Service.get(), LogDir.Path(), "")); }

}  // namespace relaybird::test
