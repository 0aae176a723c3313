#include "mail_check.h"

#include <exception>

#include "mail_address.h"
#include "mail_settings.h"
#include "relaybird/ini_file.h"
#include "smtp_client.h"

namespace relaybird::mail {

namespace {

std::string Line(const char* Verdict, const std::string& Text) { return std::string(Verdict) + " " + Text + "\n"; }

std::string CheckSender(const TMailSettings& Settings, bool Set) {
  if (!ValidAddress(Settings.SenderAddress)) {
    return Line("FAIL", "SenderAddress \"" + Settings.SenderAddress +
                            "\" is not an address a relay takes: set [MAIL] SenderAddress=notices@example.com");
  }
  if (!Set) {
    return Line("warn", "SenderAddress is not set, letters go from " + Settings.SenderAddress +
                            ", which relays often refuse: set [MAIL] SenderAddress=notices@example.com");
  }
  return Line("ok", "Sender " + Settings.SenderAddress);
}

std::string CheckRelay(const TMailSettings& Settings) {
  TSmtpClient Client(Settings, [] { return false; });
  const TSmtpOutcome Outcome = Client.Probe();
  if (Outcome.Class == TFailureClass::fcDelivered) {
    return Line("ok", "Relay " + Outcome.Server.Text() + " answers" +
                          (Outcome.Unreachable.empty() ? "" : " (not reached: " + Outcome.Unreachable + ")"));
  }
  return Line("FAIL", "No relay answers (" + Outcome.Error +
                          "): set [MAIL] SmtpHost= and SmtpPort= to a relay this machine reaches");
}

// Without a record of what went out, the service cannot tell a delivered
// notice from a new one after a restart.
std::string CheckResultStatement(const TMailSettings& Settings) {
  if (!Settings.ResultStatement.empty()) return Line("ok", "Outcomes are recorded by ResultStatement");
  return Line("warn",
              "ResultStatement is not set: after a restart of the service every notice delivered is sent again, "
              "unless the preparation procedure marks the notices it prepares; set [MAIL] ResultStatement= to a "
              "statement that records each letter's outcome");
}

}  // namespace

std::string CheckMailService(const std::string& SettingsFile) {
  try {
    const TMailSettings Settings = LoadMailSettings(SettingsFile, TMissingKeys::mkLeave);
    const bool SenderSet = TIniFile(SettingsFile).ValueExists(MailSection, "SenderAddress");
    return CheckSender(Settings, SenderSet) + CheckRelay(Settings) + CheckResultStatement(Settings);
  } catch (const std::exception& Error) {
    return Line("FAIL", std::string("The settings of section [MAIL] cannot be read: ") + Error.what());
  }
}

}  // namespace relaybird::mail
