/*
 * Runs timer handlers and posted calls one at a time on the thread that calls Run or RunDue, with
 * timer and loop state under the loop's FLock. Each round of Run serves all posted calls first, in
 * order, then the enabled timer that is due earliest; otherwise it sleeps until the earliest due
 * time or a notify. RunHandler releases the lock around a handler and records which timer and
 * thread are running, so Remove and Halt can wait for that handler without waiting on themselves
 * when called from inside it.
 */
#include "service/event_loop.h"

#include <algorithm>

namespace relaybird {

TLoopTimer::TLoopTimer(TEventLoop& Loop, std::function<void()> Handler) : FLoop(Loop), FHandler(std::move(Handler)) {
  FLoop.Add(this);
}

TLoopTimer::~TLoopTimer() { FLoop.Remove(this); }

void TLoopTimer::SetEnabled(bool Value) {
  std::lock_guard<std::mutex> Guard(FLoop.FLock);
  // Only a switch from off to on starts a new period; enabling a timer that is already on keeps
  // its due time.
  if (Value && !FEnabled) FDue = FLoop.FClock.Now() + std::chrono::milliseconds(FInterval);
  FEnabled = Value;
  FLoop.FChanged.notify_all();
}

bool TLoopTimer::Enabled() const {
  std::lock_guard<std::mutex> Guard(FLoop.FLock);
  return FEnabled;
}

void TLoopTimer::SetInterval(std::int64_t Milliseconds) {
  std::lock_guard<std::mutex> Guard(FLoop.FLock);
  if (Milliseconds == FInterval) return;
  FInterval = Milliseconds;
  // A timer that is off gets its due time when it is switched on, so only an enabled one is
  // rescheduled here.
  if (FEnabled) FDue = FLoop.FClock.Now() + std::chrono::milliseconds(FInterval);
  FLoop.FChanged.notify_all();
}

std::int64_t TLoopTimer::Interval() const {
  std::lock_guard<std::mutex> Guard(FLoop.FLock);
  return FInterval;
}

TEventLoop::TEventLoop(const TClock& Clock) : FClock(Clock) {}

void TEventLoop::Add(TLoopTimer* Timer) {
  std::lock_guard<std::mutex> Guard(FLock);
  FTimers.push_back(Timer);
}

void TEventLoop::Remove(TLoopTimer* Timer) {
  std::unique_lock<std::mutex> Guard(FLock);
  // A timer goes only after its own handler, unless the handler frees it.
  FChanged.wait(Guard, [&] { return FRunning != Timer || FHandlerThread == std::this_thread::get_id(); });
  std::erase(FTimers, Timer);
}

TLoopTimer* TEventLoop::TakeDue(TTimePoint Now) {
  if (FHalted) return nullptr;
  TLoopTimer* First = nullptr;
  for (TLoopTimer* Timer : FTimers) {
    if (!Timer->FEnabled || Timer->FInterval <= 0 || Timer->FDue > Now) continue;
    // Strict < keeps the earlier-registered timer when two are due at the same moment.
    if (!First || Timer->FDue < First->FDue) First = Timer;
  }
  return First;
}

bool TEventLoop::NextDue(TTimePoint& Due) const {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FHalted) return false;
  if (!FPosted.empty()) {
    Due = FClock.Now();
    return true;
  }
  return EarliestDue(Due);
}

bool TEventLoop::EarliestDue(TTimePoint& Due) const {
  bool Found = false;
  for (const TLoopTimer* Timer : FTimers) {
    if (!Timer->FEnabled || Timer->FInterval <= 0) continue;
    // Timers due in the future count too; Due is untouched when none is enabled.
    if (!Found || Timer->FDue < Due) Due = Timer->FDue;
    Found = true;
  }
  return Found;
}

void TEventLoop::Fire(std::unique_lock<std::mutex>& Guard, TLoopTimer* Timer) {
  // A periodic timer: its next period starts now.
  Timer->FDue = FClock.Now() + std::chrono::milliseconds(Timer->FInterval);
  RunHandler(Guard, Timer->FHandler, Timer);
}

bool TEventLoop::RunPosted(std::unique_lock<std::mutex>& Guard) {
  if (FHalted || FPosted.empty()) return false;
  // Taken out of the queue before the lock is released, so a Post from this handler goes to the
  // back and runs in a later round.
  const std::function<void()> Call = std::move(FPosted.front());
  FPosted.erase(FPosted.begin());
  RunHandler(Guard, Call, nullptr);
  return true;
}

void TEventLoop::RunHandler(std::unique_lock<std::mutex>& Guard, const std::function<void()>& Handler,
                            TLoopTimer* Timer) {
  FBusy = true;
  FRunning = Timer;
  FHandlerThread = std::this_thread::get_id();
  Guard.unlock();
  try {
    Handler();
  } catch (...) {
    // A handler keeps its own failures; the loop must outlive a stray one.
  }
  Guard.lock();
  FBusy = false;
  FRunning = nullptr;
  FHandlerThread = {};
  FChanged.notify_all();
}

void TEventLoop::Post(std::function<void()> Call) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FHalted) return;
  FPosted.push_back(std::move(Call));
  FChanged.notify_all();
}

void TEventLoop::Run() {
  std::unique_lock<std::mutex> Guard(FLock);
  // Cleared on entry, so a Quit that ended an earlier Run does not end this one.
  FQuit = false;
  while (!FQuit) {
    if (RunPosted(Guard)) continue;
    if (TLoopTimer* Timer = TakeDue(FClock.Now())) {
      Fire(Guard, Timer);
      continue;
    }
    TTimePoint Due{};
    // The steady clock drives Run; a wait on it wakes at the due time.
    if (!FHalted && EarliestDue(Due)) {
      FChanged.wait_until(Guard, Due);
    } else {
      FChanged.wait(Guard);
    }
  }
}

void TEventLoop::Quit() {
  std::lock_guard<std::mutex> Guard(FLock);
  FQuit = true;
  FChanged.notify_all();
}

int TEventLoop::RunDue() {
  std::unique_lock<std::mutex> Guard(FLock);
  const TTimePoint Now = FClock.Now();
  std::vector<TLoopTimer*> Fired;
  int Count = 0;
  while (RunPosted(Guard)) ++Count;
  while (TLoopTimer* Timer = TakeDue(Now)) {
    // A timer handed back again ends the firing rather than running twice in one call.
    if (std::find(Fired.begin(), Fired.end(), Timer) != Fired.end()) break;
    Fired.push_back(Timer);
    Fire(Guard, Timer);
    ++Count;
  }
  return Count;
}

void TEventLoop::Halt() {
  std::unique_lock<std::mutex> Guard(FLock);
  FHalted = true;
  FPosted.clear();
  FChanged.notify_all();
  // A handler calling Halt would otherwise wait for itself, so its own thread is let through.
  FChanged.wait(Guard, [&] { return !FBusy || FHandlerThread == std::this_thread::get_id(); });
}

void TEventLoop::Resume() {
  std::lock_guard<std::mutex> Guard(FLock);
  FHalted = false;
  FChanged.notify_all();
}

bool TEventLoop::Busy() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FBusy;
}

}  // namespace relaybird
