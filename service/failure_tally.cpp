#include "service/failure_tally.h"

namespace relaybird {

TFailureTally::TChange TFailureTally::Take(const TFailedMessageList& Report) {
  TChange Change;
  std::unordered_map<std::string, std::int32_t> Current;
  for (const TFailedMessage& Message : Report) {
    if (Message.Count <= 0 || !Current.emplace(Message.ID, Message.Count).second) continue;
    const auto Before = FLast.find(Message.ID);
    const std::int32_t Previous = Before == FLast.end() ? 0 : Before->second;
    if (Message.Count > Previous) ++Change.NewFailures;
    if (Message.Count >= FLimit && Previous < FLimit) Change.GivenUp.push_back(Message);
    if (Message.Count < FLimit) ++Change.Waiting;
  }
  // Only what the module still reports is remembered, so the tally is no
  // bigger than the report.
  FLast = std::move(Current);
  return Change;
}

}  // namespace relaybird
