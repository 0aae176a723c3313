#pragma once
// How long the module waits before it tries again: one period after the
// first failure, doubling after each further one, never longer than the
// limit. The same rule spaces the probes of an outage and the attempts of a
// letter the server deferred.
#include <chrono>

namespace relaybird::mail {

using TMailClock = std::chrono::steady_clock;
using TMailTime = TMailClock::time_point;

struct TRetryPolicy {
  std::chrono::seconds Period{60};
  std::chrono::seconds Limit{300};
  // How long a letter may go on failing transiently before it is given up.
  std::chrono::seconds Lifetime{std::chrono::hours(24)};
};

// The wait after the Failures-th failure in a row (1 for the first). A
// period below one second counts as one second.
std::chrono::seconds RetryDelay(int Failures, const TRetryPolicy& Policy);

}  // namespace relaybird::mail
