#include "retry_policy.h"

#include <algorithm>

namespace relaybird::mail {

std::chrono::seconds RetryDelay(int Failures, const TRetryPolicy& Policy) {
  const std::chrono::seconds Limit = std::max(Policy.Limit, std::chrono::seconds(1));
  std::chrono::seconds Delay = std::clamp(Policy.Period, std::chrono::seconds(1), Limit);
  // Doubling stops at the limit, long before the count could overflow it.
  for (int I = 1; I < Failures && Delay < Limit; ++I) Delay = std::min(Delay * 2, Limit);
  return Delay;
}

}  // namespace relaybird::mail
