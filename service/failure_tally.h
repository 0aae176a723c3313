#pragma once
// What a module's failure report adds to the one before it. A module reports
// every letter it still counts as failed, turn after turn; a letter whose
// count rose was reported failed once more (by however much it rose: a letter
// refused for good jumps to the limit at once), and a count that reaches the
// limit gives the letter up. Not thread-safe: kept by the send cycle.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/failed_messages.h"

namespace relaybird {

class TFailureTally {
 public:
  struct TChange {
    // Letters reported failed anew.
    std::uint64_t NewFailures = 0;
    std::vector<TFailedMessage> GivenUp;
    // Letters of the report below the limit: they are prepared again.
    std::uint64_t Waiting = 0;
  };

  explicit TFailureTally(int Limit) : FLimit(Limit) {}

  TChange Take(const TFailedMessageList& Report);

 private:
  int FLimit;
  std::unordered_map<std::string, std::int32_t> FLast;
};

}  // namespace relaybird
