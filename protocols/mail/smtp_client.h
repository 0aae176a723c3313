#pragma once
// Sends messages over one SMTP connection with libcurl: the connection is
// made by the first message and reused by the next ones, until it fails or
// the client is destroyed (which says QUIT). The servers of the settings are
// tried in order: one that cannot be reached moves the client on to the
// next, which it keeps for the messages that follow. Not thread-safe: one
// worker owns it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "failure_class.h"
#include "mail_settings.h"
#include "server_list.h"

namespace relaybird::mail {

// The replies of one session, each command's in its own place (the last
// line of a reply of several lines); empty where the command was not sent or
// awaits its reply. QUIT's reply is never kept.
struct TSmtpReplies {
  std::string Greeting;
  std::string Ehlo;
  std::string StartTls;
  std::string Auth;
  std::string MailFrom;
  std::vector<TRecipientReply> Rcpt;
  std::string Data;
  std::string EndOfData;
  // NOOP or RSET.
  std::string Other;
};

struct TSmtpOutcome {
  TFailureClass Class = TFailureClass::fcDelivered;
  // The server of the last attempt.
  TSmtpServer Server;
  // A new connection was made to Server and its session opened.
  bool Connected = false;
  // The attempt failed without a reply to its last command: the connection
  // broke or the server fell silent.
  bool Silent = false;
  // The server's reply or libcurl's reason; for an outage, every server's.
  std::string Error;
  // The reply of the command the attempt failed at; empty when it came to
  // no reply.
  std::string Reply;
  // The recipients the server refused for good, with their replies.
  std::vector<TRecipientReply> Refused;
  // The recipients the server deferred (4xx, 552), with their replies.
  std::vector<TRecipientReply> Deferred;
  TSmtpReplies Replies;
  // The servers tried before Server that could not be reached, each with
  // its reason; empty when Server was the first tried.
  std::string Unreachable;
};

// An outage with Error as its reason, before any server was tried.
TSmtpOutcome OutageBefore(const std::string& Error);

class TSmtpClient {
 public:
  // Stopped is asked while a message is under way; true aborts it, except
  // that a message handed over whole awaits its reply for a few seconds. A
  // server list that does not parse makes every attempt an outage.
  TSmtpClient(const TMailSettings& Settings, std::function<bool()> Stopped);
  ~TSmtpClient();
  TSmtpClient(const TSmtpClient&) = delete;
  TSmtpClient& operator=(const TSmtpClient&) = delete;

  TSmtpOutcome Send(const std::vector<std::string>& Recipients, const std::string& Message);
  // Whether the client was made with the same connection settings: server
  // list, security, login, sender and timeouts.
  bool Serves(const TMailSettings& Settings) const;
  // Whether another batch may go on over this client: its connection is
  // sound and it is on the first server.
  bool Reusable() const;
  // Goes on for another worker, with its Stopped, and forgets the refusals
  // of the batches before.
  void Resume(std::function<bool()> Stopped);
  // Opens a session (greeting, TLS, login) with the servers in order, says
  // MAIL FROM with the configured sender and then RSET: fcDelivered when a
  // server took the sender, else what stopped it (fcOutage, fcRefusedUs…).
  TSmtpOutcome Probe();

 private:
  struct TState;
  // Message null: the probe's command Command instead of a message.
  TSmtpOutcome Attempt(const std::vector<std::string>& Recipients, const std::string* Message, const char* Command);
  TSmtpOutcome AttemptOne(const std::vector<std::string>& Recipients, const std::string* Message,
                          const char* Command);
  std::unique_ptr<TState> FState;
};

// libcurl's process-wide set-up, once, before the first client.
void InitSmtpLibrary();

}  // namespace relaybird::mail
