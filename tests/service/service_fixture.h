#pragma once
// A service object on an event loop driven by a clock the test moves, with
// its settings file, its protocol modules and its log beside the test
// program.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "service/event_loop.h"
#include "service/relaybird_srv.h"

namespace relaybird::test {

// Thread-safe: the connections' workers read it too.
class TManualClock : public TClock {
 public:
  TTimePoint Now() const override { return FNow.load(); }
  void Set(TTimePoint Value) { FNow.store(Value); }

 private:
  std::atomic<TTimePoint> FNow{TTimePoint(std::chrono::hours(1))};
};

// Connection entries of the settings file.
std::string ConnectionEntry(const std::string& Server, const std::string& Schema,
                            const std::string& User = "kobaltix5", const std::string& Password = "");
extern const char* const IntakeServer;
extern const char* const IntakeSchema;

class TServiceFixture : public TModuleFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // [Service] with the log in the test's folder, the given periods (minutes),
  // the connections, and modules switched on by ID.
  void Configure(int TimeoutDelay, int TimeoutConnect, int TimeoutReconnect,
                 const std::vector<std::string>& Connections, const std::vector<std::string>& ModulesOn);
  // Starts the service and runs what falls due at once (the first
  // supervision round with a start delay of 0); its status lines go to
  // Statuses.
  void Start();
  void Stop();
  // Moves the clock by Milliseconds, firing each timer when it falls due and
  // letting each supervision round end before the clock moves on.
  void Advance(std::int64_t Milliseconds);
  // Waits, within a bound, for the supervision round and the database work
  // under way.
  void AwaitRound() const;
  // Seconds since Start.
  std::int64_t Elapsed() const;

  // The latest status line; empty before the first.
  std::string LastStatus() const { return Statuses.empty() ? std::string() : Statuses.back(); }

  // The lines of the service's process log, time stamps removed.
  std::vector<std::string> LogLines() const;
  // Lines of the log holding Text.
  std::vector<std::string> LogLinesWith(const std::string& Text) const;
  void ForgetLog() const;

  TManualClock Clock;
  TEventLoop Loop{Clock};
  std::unique_ptr<TRelaybirdSrv> Service;
  TTempDir LogDir;
  TTimePoint Started{};
  std::vector<std::string> Statuses;
};

}  // namespace relaybird::test
