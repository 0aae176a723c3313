/*
 * Builds a plain-text report on the mail service, one line per finding, each starting with ok,
 * info, warn or FAIL. CheckMailService loads the settings without adding missing keys, then joins
 * the settings findings, a live probe of the relay and the result-statement check; an exception
 * while loading becomes a single FAIL line. The settings findings read the INI file itself for
 * what the loaded settings cannot show: the Message-ID key, whether SenderAddress was written, and
 * the lease statement.
 */
#include "mail_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "mail_settings.h"
#include "relaybird/ini_file.h"
#include "smtp_client.h"

namespace relaybird::mail {

namespace {

std::string Line(const char* Verdict, const std::string& Text) { return std::string(Verdict) + " " + Text + "\n"; }

std::string Join(const std::vector<std::string>& Words) {
  std::string Text;
  for (const std::string& Word : Words) Text += (Text.empty() ? "" : ", ") + Word;
  return Text;
}

std::string CheckingUser() {
  const passwd* Entry = getpwuid(geteuid());
  // Falls back to the numeric user id when the password database has no entry for it.
  return Entry ? Entry->pw_name : std::to_string(geteuid());
}

// Whether this account may rewrite the settings file as the INI layer does
// it: a file with a write bit, in a folder the account may write (a new file
// is renamed over it). Empty when it may, else why not.
std::string WriteProblem(const std::string& FileName) {
  struct stat Status {};
  if (stat(FileName.c_str(), &Status) != 0) return std::strerror(errno);
  // 0222 tests the write bits of owner, group and others; with none set the file is reported
  // read-only without further checks.
  if ((Status.st_mode & 0222) == 0) return "read-only";
  const std::size_t Slash = FileName.rfind('/');
  // The folder keeps its trailing slash: "/etc/app.ini" gives "/etc/", and a bare file name gives
  // the current folder ".".
  const std::string Folder = Slash == std::string::npos ? "." : FileName.substr(0, Slash + 1);
  for (const std::string& Path : {FileName, Folder}) {
    if (access(Path.c_str(), W_OK) != 0) {
      const std::string Reason = std::strerror(errno);
      return Path + ": " + Reason + " for user " + CheckingUser();
    }
  }
  return {};
}

// Keys the service must add, the sender, and the Message-ID key: whatever
// would make the service hold its delivery.
std::string CheckSettings(const std::string& FileName, const TMailSettings& Settings,
                          std::vector<std::string> Missing) {
  const TIniFile File(FileName);
  const std::string Key = File.ReadString(MailSection, MessageIdKeyName, "");
  // An empty or absent Message-ID key counts as missing, so it joins the keys the service would
  // add.
  if (Key.empty()) Missing.push_back(MessageIdKeyName);
  const std::string Section = std::string("section [") + MailSection + "]";
  std::string Findings;
  // Write access is checked only when something must be added; with nothing missing, a file that
  // cannot be written is not reported.
  const std::string Problem = Missing.empty() ? std::string() : WriteProblem(FileName);
  if (!Problem.empty()) {
    Findings += Line("FAIL", "Settings file " + FileName + " cannot be written (" + Problem + "), and " + Section +
                                 " lacks keys the service must add: " + Join(Missing) +
                                 "; the service holds e-mail delivery until they are there");
  } else if (!Missing.empty()) {
    Findings += Line("info", "Keys missing from " + Section + ", added when the service starts: " + Join(Missing));
  }

  const std::string SenderProblem = SettingsProblem(Settings);
  if (!SenderProblem.empty()) {
    Findings += Line("FAIL", SenderProblem + "; the service holds e-mail delivery until it is mended");
  } else if (!File.ValueExists(MailSection, "SenderAddress")) {
    Findings += Line("warn", "SenderAddress is not set, letters go from " + Settings.SenderAddress +
                                 ", which relays often refuse: set [MAIL] SenderAddress=notices@example.com");
  } else {
    Findings += Line("ok", "Sender " + Settings.SenderAddress);
  }

  // A lease statement means another machine may send the same notices.
  const bool TwoMachines = !File.ReadString("Service", "LeaseStatement", "").empty();
  // A malformed key is reported before the lease cases, as delivery is held for it whether or not
  // a lease statement is set.
  if (!Key.empty() && !WellFormedMessageIdKey(Key)) {
    Findings += Line("FAIL", std::string(MessageIdKeyName) + " of " + Section +
                                 " is not 64 hexadecimal digits: the service holds e-mail delivery and leaves the "
                                 "key as it is; copy the key of the other machine, or remove the line to have a "
                                 "new key made");
  } else if (TwoMachines && Key.empty()) {
    Findings += Line("warn", std::string("A lease statement is set, so another machine may send these notices, but ") +
                                 MessageIdKeyName + " of " + Section +
                                 " is missing: a key of its own here gives a letter sent again by this machine "
                                 "another Message-ID. Copy the key from the other machine's settings file: it must "
                                 "equal the partner's");
  } else if (TwoMachines) {
    // Only the first eight characters, lower-cased, are shown, so the keys of both machines can be
    // compared at a glance without printing the whole key.
    std::string Start = Key.substr(0, 8);
    std::transform(Start.begin(), Start.end(), Start.begin(), [](unsigned char C) { return std::tolower(C); });
    Findings += Line("info", std::string("A lease statement is set: ") + MessageIdKeyName +
                                 " must equal the other machine's (here it begins with " + Start + ")");
  }
  return Findings;
}

std::string CheckRelay(const TMailSettings& Settings) {
  // The stop callback always answers false, so nothing here cuts the probe short.
  TSmtpClient Client(Settings, [] { return false; });
  const TSmtpOutcome Outcome = Client.Probe();
  // Probe reports success as fcDelivered; every other class becomes a FAIL line with the probe's
  // error text.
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
  // Only whether ResultStatement is set is checked; the statement itself is not run.
  if (!Settings.ResultStatement.empty()) return Line("ok", "Outcomes are recorded by ResultStatement");
  return Line("warn",
              "ResultStatement is not set: after a restart of the service every notice delivered is sent again, "
              "unless the preparation procedure marks the notices it prepares; set [MAIL] ResultStatement= to a "
              "statement that records each letter's outcome");
}

}  // namespace

std::string CheckMailService(const std::string& SettingsFile) {
  try {
    std::vector<std::string> Missing;
    // mkLeave keeps this check from adding keys; the keys the service would add come back in
    // Missing.
    const TMailSettings Settings = LoadMailSettings(SettingsFile, TMissingKeys::mkLeave, &Missing);
    return CheckSettings(SettingsFile, Settings, Missing) + CheckRelay(Settings) + CheckResultStatement(Settings);
  } catch (const std::exception& Error) {
    return Line("FAIL", std::string("The settings of section [MAIL] cannot be read: ") + Error.what());
  }
}

}  // namespace relaybird::mail
