#pragma once
// Whether the module holds its dispatches because no SMTP server answers,
// and when the next probe is due. Thread-safe: every member takes FLock;
// FChanged tells a waiting prober that the hold changed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "retry_policy.h"

namespace relaybird::mail {

class TOutageHold {
 public:
  // No server answered at Now: the hold starts, with its first probe one
  // period on. A hold already on keeps its schedule.
  void Begin(TMailTime Now, const TRetryPolicy& Policy);
  // A probe at Now found no server either; the wait before the next one.
  std::chrono::seconds ProbeFailed(TMailTime Now, const TRetryPolicy& Policy);
  // A server answered: dispatches are taken again.
  void End();

  bool Held() const;
  // When the next probe is due; none while no hold is on.
  std::optional<TMailTime> NextProbe() const;
  // Waits until a probe is due; false when Stop was requested first.
  bool WaitForProbe(std::stop_token Stop);

 private:
  mutable std::mutex FLock;
  std::condition_variable_any FChanged;
  bool FHeld = false;
  int FFailures = 0;
  TMailTime FNextProbe{};
};

}  // namespace relaybird::mail
