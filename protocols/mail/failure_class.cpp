#include "failure_class.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace relaybird::mail {

namespace {

// The enhanced status code after the reply code ("5.7.1" of "554 5.7.1 …"),
// as class, subject and detail; all -1 without one.
struct TEnhancedCode {
  int Class = -1;
  int Subject = -1;
  int Detail = -1;
};

TEnhancedCode EnhancedCode(const std::string& Reply) {
  TEnhancedCode Code;
  if (Reply.size() < 5 || (Reply[3] != ' ' && Reply[3] != '-')) return Code;
  int Parts[3] = {-1, -1, -1};
  std::size_t At = 4;
  for (int I = 0; I < 3; ++I) {
    const std::size_t From = At;
    int Value = 0;
    while (At < Reply.size() && std::isdigit(static_cast<unsigned char>(Reply[At])) && At - From < 3) {
      Value = Value * 10 + (Reply[At++] - '0');
    }
    if (At == From) return Code;
    Parts[I] = Value;
    if (I < 2) {
      if (At >= Reply.size() || Reply[At] != '.') return Code;
      ++At;
    }
  }
  if (At < Reply.size() && Reply[At] != ' ') return Code;
  return {Parts[0], Parts[1], Parts[2]};
}

// Login missing or refused.
bool LoginRefusal(int Reply) { return Reply == 530 || Reply == 534 || Reply == 535 || Reply == 538; }

// Policy and authentication (X.7.x) or our sender (X.1.7, X.1.8): about us,
// not about a mailbox (other X.1.x, X.2.x).
bool AboutUsByCode(const std::string& Reply) {
  const TEnhancedCode Code = EnhancedCode(Reply);
  return Code.Subject == 7 || (Code.Subject == 1 && (Code.Detail == 7 || Code.Detail == 8));
}

// Every address status but our sender's (X.1.x but X.1.7, X.1.8), and every
// mailbox status (X.2.x): about the recipient however often it comes back.
bool AboutAMailbox(const std::string& Reply) {
  const TEnhancedCode Code = EnhancedCode(Reply);
  return (Code.Subject == 1 && Code.Detail != 7 && Code.Detail != 8) || Code.Subject == 2;
}

bool ContainsNoCase(const std::string& Text, const std::string& Part) {
  const auto Same = [](char A, char B) {
    return std::tolower(static_cast<unsigned char>(A)) == std::tolower(static_cast<unsigned char>(B));
  };
  return std::search(Text.begin(), Text.end(), Part.begin(), Part.end(), Same) != Text.end();
}

// A refusal at RCPT answers for its recipient unless it says itself that it
// is about our sender, our host or our login: a policy code alone (an access
// map's "Recipient address rejected: Access denied", "Relay access denied")
// is the recipient's.
bool NamesUs(const std::string& Reply, const std::string& Sender) {
  const TEnhancedCode Code = EnhancedCode(Reply);
  if (Code.Subject == 1 && (Code.Detail == 7 || Code.Detail == 8)) return true;
  if (!Sender.empty() && ContainsNoCase(Reply, "<" + Sender + ">")) return true;
  for (const char* Word : {"sender address", "client host", "service unavailable", "authentication"}) {
    if (ContainsNoCase(Reply, Word)) return true;
  }
  return false;
}

// The session's refusal, judged by the command and the reply.
bool RefusesUs(TSmtpCommand Command, const std::string& Reply, const std::string& Sender) {
  const int Code = ReplyCode(Reply);
  if (LoginRefusal(Code)) return true;
  switch (Command) {
    case TSmtpCommand::scMailFrom:
      return Code >= 500 || (Code >= 400 && AboutUsByCode(Reply));
    case TSmtpCommand::scRcpt:
      return Code >= 500 && !AboutAMailbox(Reply) && NamesUs(Reply, Sender);
    case TSmtpCommand::scData:
      return Code >= 500 && AboutUsByCode(Reply);
    default:
      // The end of data judges the letter's content.
      return false;
  }
}

bool RefusedForGoodNotAMailbox(const std::string& Reply) {
  return ReplyCode(Reply) >= 500 && !DefersRecipient(Reply) && !AboutAMailbox(Reply);
}

// The same refusal, not about a mailbox, for two recipients or more, of this
// transaction or of earlier ones: a relay that refuses us.
bool RepeatedRefusal(const std::vector<TRecipientReply>& Refusals, const std::vector<TRecipientReply>& Earlier) {
  std::set<std::string> Addresses;
  std::set<std::string> Replies;
  for (const TRecipientReply& Refusal : Refusals) {
    if (!RefusedForGoodNotAMailbox(Refusal.Reply)) return false;
    Addresses.insert(Refusal.Address);
    Replies.insert(WithoutAddress(Refusal.Reply, Refusal.Address));
  }
  if (Replies.size() != 1) return false;
  for (const TRecipientReply& Refusal : Earlier) {
    const bool Same = WithoutAddress(Refusal.Reply, Refusal.Address) == *Replies.begin();
    if (Same && RefusedForGoodNotAMailbox(Refusal.Reply)) Addresses.insert(Refusal.Address);
  }
  return Addresses.size() >= 2;
}

}  // namespace

int ReplyCode(const std::string& Reply) {
  if (Reply.size() < 3) return 0;
  int Code = 0;
  for (int I = 0; I < 3; ++I) {
    if (Reply[I] < '0' || Reply[I] > '9') return 0;
    Code = Code * 10 + (Reply[I] - '0');
  }
  return Code;
}

std::string WithoutAddress(const std::string& Reply, const std::string& Address) {
  std::string Text = Reply;
  const std::string Named = "<" + Address + ">";
  for (std::size_t At = Text.find(Named); At != std::string::npos; At = Text.find(Named, At)) {
    Text.erase(At, Named.size());
  }
  return Text;
}

bool DefersRecipient(const std::string& Reply) {
  const int Code = ReplyCode(Reply);
  return (Code >= 400 && Code < 500) || Code == 552;
}

TFailureClass ClassifyAttempt(const TAttemptFacts& Facts) {
  if (Facts.Code == CURLE_OK) return TFailureClass::fcDelivered;
  if (Facts.StopRequested) return TFailureClass::fcStopped;
  // Greeting, EHLO, TLS or login failed: no session.
  if (Facts.Command < TSmtpCommand::scMailFrom) return TFailureClass::fcOutage;
  if (RefusesUs(Facts.Command, Facts.Reply, Facts.Sender)) return TFailureClass::fcRefusedUs;
  if (Facts.Recipients > 0 && static_cast<int>(Facts.RecipientRefusals.size()) >= Facts.Recipients) {
    const auto& Refusals = Facts.RecipientRefusals;
    if (RepeatedRefusal(Refusals, Facts.EarlierRefusals) ||
        std::any_of(Refusals.begin(), Refusals.end(), [&Facts](const TRecipientReply& R) {
          return RefusesUs(TSmtpCommand::scRcpt, R.Reply, Facts.Sender);
        })) {
      return TFailureClass::fcRefusedUs;
    }
    // Every recipient refused: for good only when each refusal was.
    const bool AllFinal = std::none_of(Refusals.begin(), Refusals.end(),
                                       [](const TRecipientReply& R) { return DefersRecipient(R.Reply); });
    return AllFinal ? TFailureClass::fcPermanent : TFailureClass::fcTransient;
  }
  const int Code = ReplyCode(Facts.Reply);
  if (Code >= 500 && Code < 600) return TFailureClass::fcPermanent;
  // A 4xx reply, a timeout, or a connection that broke in the session.
  return TFailureClass::fcTransient;
}

}  // namespace relaybird::mail
