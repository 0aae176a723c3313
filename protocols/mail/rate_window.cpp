#include "rate_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace relaybird::mail {

namespace {

constexpr std::chrono::minutes Window{1};
constexpr std::chrono::milliseconds StopCheck{100};

}  // namespace

bool TRateWindow::Take(int Limit, const std::function<bool()>& Stopped) {
  if (Limit <= 0) return true;
  std::unique_lock<std::mutex> Guard(FLock);
  for (;;) {
    const TMailTime Now = TMailClock::now();
    while (!FSent.empty() && Now - FSent.front() >= Window) FSent.pop_front();
    if (static_cast<int>(FSent.size()) < Limit) {
      FSent.push_back(Now);
      return true;
    }
    if (Stopped && Stopped()) return false;
    // A lowered limit leaves more in the window than it allows: the oldest
    // beyond it wait out their minute too.
    const TMailTime Free = FSent[FSent.size() - static_cast<std::size_t>(Limit)] + Window;
    Guard.unlock();
    std::this_thread::sleep_until(std::min(Free, Now + StopCheck));
    Guard.lock();
  }
}

}  // namespace relaybird::mail
