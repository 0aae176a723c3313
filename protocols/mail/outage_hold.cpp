/*
 * Keeps the outage hold under FLock. Begin and ProbeFailed set the next probe time from
 * RetryDelay, and End lifts the hold. WaitForProbe blocks the prober until a probe is due, and
 * FChanged wakes it when the hold starts or ends.
 */
#include "outage_hold.h"

namespace relaybird::mail {

bool TOutageHold::Begin(TMailTime Now, const TRetryPolicy& Policy, const std::string& Refusal) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FHeld) return false;
  FHeld = true;
  // With Period 60 and Limit 300, a new refusal starts at 60 s. The same refusal after End has
  // kept its count, so it goes on at 120 s, then 240 s.
  const bool Again = !Refusal.empty() && Refusal == FRefusal;
  FFailures = Again ? FFailures + 1 : 1;
  FRefusal = Refusal;
  FNextProbe = Now + RetryDelay(FFailures, Policy);
  FChanged.notify_all();
  return !Again;
}

std::chrono::seconds TOutageHold::ProbeFailed(TMailTime Now, const TRetryPolicy& Policy) {
  std::lock_guard<std::mutex> Guard(FLock);
  FHeld = true;
  const std::chrono::seconds Delay = RetryDelay(++FFailures, Policy);
  FNextProbe = Now + Delay;
  return Delay;
}

void TOutageHold::End() {
  std::lock_guard<std::mutex> Guard(FLock);
  FHeld = false;
  // A refusal's count stays for the hold it may start again.
  if (FRefusal.empty()) FFailures = 0;
  FChanged.notify_all();
}

bool TOutageHold::Held() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FHeld;
}

std::string TOutageHold::Refusal() const {
  std::lock_guard<std::mutex> Guard(FLock);
  // FRefusal outlives the hold, so the getter hides it while no hold is on.
  return FHeld ? FRefusal : std::string();
}

std::optional<TMailTime> TOutageHold::NextProbe() const {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FHeld) return std::nullopt;
  return FNextProbe;
}

bool TOutageHold::WaitForProbe(std::stop_token Stop) {
  std::unique_lock<std::mutex> Guard(FLock);
  while (!Stop.stop_requested()) {
    if (!FHeld) {
      FChanged.wait(Guard, Stop, [this] { return FHeld; });
      continue;
    }
    const TMailTime Due = FNextProbe;
    if (TMailClock::now() >= Due) return true;
    // The wait wakes early when the hold ends or the probe time moves. The loop then reads the new
    // time.
    FChanged.wait_until(Guard, Stop, Due, [this, Due] { return !FHeld || FNextProbe != Due; });
  }
  return false;
}

}  // namespace relaybird::mail
