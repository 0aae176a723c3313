#pragma once
// The relay's limit of letters a minute, kept over a sliding window that
// every session of the module shares: a session waits for its turn once the
// last minute holds as many letters as the limit allows.
// Thread-safe: FLock guards FSent.
#include <deque>
#include <functional>
#include <mutex>

#include "retry_policy.h"

namespace relaybird::mail {

class TRateWindow {
 public:
  // Waits until a letter may go with at most Limit letters in any minute (0:
  // no limit) and counts it: true. False, nothing counted, as soon as
  // Stopped answers true (asked every 100 ms while waiting).
  bool Take(int Limit, const std::function<bool()>& Stopped);

 private:
  std::mutex FLock;
  std::deque<TMailTime> FSent;
};

}  // namespace relaybird::mail
