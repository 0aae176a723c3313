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
  // The recipients the server refused, each with its reply.
  std::vector<std::string> Refused;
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
  // Opens a session (greeting, TLS, login) with the servers in order and
  // says NOOP: fcDelivered when one of them answered, else fcOutage.
  TSmtpOutcome Probe();

 private:
  struct TState;
  TSmtpOutcome Attempt(const std::vector<std::string>& Recipients, const std::string* Message);
  TSmtpOutcome AttemptOne(const std::vector<std::string>& Recipients, const std::string* Message);
  std::unique_ptr<TState> FState;
};

// libcurl's process-wide set-up, once, before the first client.
void InitSmtpLibrary();

}  // namespace relaybird::mail
