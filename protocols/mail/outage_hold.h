#pragma once
// Whether the module holds its dispatches because no SMTP server answers,
// and when the next probe is due. Thread-safe: every member takes FLock;
// FChanged tells a waiting prober that the hold changed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "retry_policy.h"

namespace relaybird::mail {

class TOutageHold {
 public:
  // No server answered at Now, or one refused us with the reply Refusal:
  // the hold starts, with its first probe one period on. A hold already on
  // keeps its schedule. A refusal the probe cannot see (one at RCPT) makes
  // the hold end and start again: the same refusal again goes on backing off
  // where the last hold stood. False when the hold was on already or the
  // refusal is the last one again.
  bool Begin(TMailTime Now, const TRetryPolicy& Policy, const std::string& Refusal = "");
  // A probe at Now found no server either; the wait before the next one.
  std::chrono::seconds ProbeFailed(TMailTime Now, const TRetryPolicy& Policy);
  // A server answered: dispatches are taken again.
  void End();

  bool Held() const;
  // The reply that refused us; empty while no hold is on or for an outage.
  std::string Refusal() const;
  // When the next probe is due; none while no hold is on.
  std::optional<TMailTime> NextProbe() const;
  // Waits until a probe is due; false when Stop was requested first.
  bool WaitForProbe(std::stop_token Stop);

 private:
  mutable std::mutex FLock;
  std::condition_variable_any FChanged;
  bool FHeld = false;
  int FFailures = 0;
  std::string FRefusal;
  TMailTime FNextProbe{};
};

}  // namespace relaybird::mail
