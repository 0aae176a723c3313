#pragma once
// What one attempt to hand a message to an SMTP server came to, decided the
// way a mail server decides it for its own queue.
#include <curl/curl.h>

#include <vector>

namespace relaybird::mail {

enum class TFailureClass {
  fcDelivered,  // the server took the message for at least one recipient
  fcPermanent,  // the server refused the message for good: give it up now
  fcTransient,  // the server asked to try later, or the session broke
  fcOutage,     // no session: the server is away or refuses to talk
  fcStopped     // the run was stopped under way
};

// What the dialogue of one attempt showed.
struct TAttemptFacts {
  CURLcode Code = CURLE_OK;
  // The reply to the last command sent; 0 while that reply is still awaited.
  int Reply = 0;
  // MAIL FROM was sent: greeting, TLS and login were through.
  bool SessionOpen = false;
  bool StopRequested = false;
  int Recipients = 0;
  // The replies to the refused recipients.
  std::vector<int> RecipientRefusals;
};

TFailureClass ClassifyAttempt(const TAttemptFacts& Facts);

}  // namespace relaybird::mail
