#include "failure_class.h"

#include <algorithm>

namespace relaybird::mail {

namespace {

// Replies to MAIL FROM that mean the login is missing or refused: the
// server's refusal of the session, not of the letter.
bool LoginRefusal(int Reply) { return Reply == 530 || Reply == 534 || Reply == 535 || Reply == 538; }

}  // namespace

TFailureClass ClassifyAttempt(const TAttemptFacts& Facts) {
  if (Facts.Code == CURLE_OK) return TFailureClass::fcDelivered;
  if (Facts.StopRequested) return TFailureClass::fcStopped;
  if (!Facts.SessionOpen) return TFailureClass::fcOutage;
  if (Facts.Recipients > 0 && static_cast<int>(Facts.RecipientRefusals.size()) >= Facts.Recipients) {
    // Every recipient refused: for good only when each refusal was.
    const bool AllFinal = std::all_of(Facts.RecipientRefusals.begin(), Facts.RecipientRefusals.end(),
                                      [](int Reply) { return Reply >= 500; });
    return AllFinal ? TFailureClass::fcPermanent : TFailureClass::fcTransient;
  }
  if (LoginRefusal(Facts.Reply)) return TFailureClass::fcOutage;
  if (Facts.Reply >= 500 && Facts.Reply < 600) return TFailureClass::fcPermanent;
  // A 4xx reply, a timeout, or a connection that broke in the session.
  return TFailureClass::fcTransient;
}

}  // namespace relaybird::mail
