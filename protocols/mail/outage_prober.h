#pragma once
// The module's own thread that probes the SMTP servers while an outage
// holds the dispatches, and ends the hold when one answers. Each failed
// probe writes one line to the service's process log. Thread-safe: FLock
// guards FLogSettings; the thread is started once and joined at
// destruction.
#include <mutex>
#include <stop_token>
#include <thread>

#include "outage_hold.h"
#include "relaybird/settings.h"

namespace relaybird::mail {

class TOutageProber {
 public:
  explicit TOutageProber(TOutageHold& Hold) : FHold(Hold) {}
  // Stops a probe under way and waits for the thread.
  ~TOutageProber() = default;
  TOutageProber(const TOutageProber&) = delete;
  TOutageProber& operator=(const TOutageProber&) = delete;

  // Starts the thread unless it runs; its lines go to the log that
  // LogSettings names.
  void Start(const TServiceSettings& LogSettings);

 private:
  void Run(std::stop_token Stop);
  void Log(const std::string& Msg);

  TOutageHold& FHold;
  std::mutex FLock;
  TServiceSettings FLogSettings;
  // Last, so that it is joined before the rest goes.
  std::jthread FThread;
};

}  // namespace relaybird::mail
