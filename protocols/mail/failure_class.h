#pragma once
// What one attempt to hand a message to an SMTP server came to, decided the
// way a mail server decides it for its own queue.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace relaybird::mail {

enum class TFailureClass {
  fcDelivered,  // the server took the message for at least one recipient
  fcPermanent,  // the server refused the message for good: give it up now
  fcTransient,  // the server asked to try later, or the session broke
  fcOutage,     // no session: the server is away or refuses to talk
  fcRefusedUs,  // the server refuses our sender, our login or our host
  fcStopped     // the run was stopped under way
};

// The commands of a session, in the order they are sent.
enum class TSmtpCommand { scGreeting, scEhlo, scStartTls, scAuth, scMailFrom, scRcpt, scData, scEndOfData, scOther };

// The reply to one recipient, as the server gave it.
struct TRecipientReply {
  std::string Address;
  std::string Reply;
};

// What the dialogue of one attempt showed.
struct TAttemptFacts {
  CURLcode Code = CURLE_OK;
  // The last command sent before QUIT, and its reply line; empty while that
  // reply is still awaited.
  TSmtpCommand Command = TSmtpCommand::scGreeting;
  std::string Reply;
  bool StopRequested = false;
  int Recipients = 0;
  // The recipients the server did not take, with their replies.
  std::vector<TRecipientReply> RecipientRefusals;
  // Our sender, as a refusal may name it.
  std::string Sender{};
  // Recipients the same server refused for good in earlier transactions of
  // this connection's run: a refusal at RCPT that names only its recipient
  // is about us once it comes back for another.
  std::vector<TRecipientReply> EarlierRefusals{};
};

// The reply code a reply line starts with; 0 when it starts otherwise.
int ReplyCode(const std::string& Reply);
// Whether a refusal of Recipient only defers it (4xx, and 552, which RFC
// 5321 says to treat as 452).
bool DefersRecipient(const std::string& Reply);
// Reply without "<Address>", so that the same refusal of two recipients
// compares equal.
std::string WithoutAddress(const std::string& Reply, const std::string& Address);
TFailureClass ClassifyAttempt(const TAttemptFacts& Facts);

}  // namespace relaybird::mail
