#include "mail_check.h"

#include <algorithm>
#include <cctype>

#include "mail_settings.h"
#include "relaybird/ini_file.h"

namespace relaybird::mail {

namespace {

std::string Join(const std::vector<std::string>& Words) {
  std::string Text;
  for (const std::string& Word : Words) Text += (Text.empty() ? "" : ", ") + Word;
  return Text;
}

}  // namespace

std::vector<TMailFinding> CheckMailSettings(const std::string& FileName, bool Writable,
                                            const std::string& WriteProblem, bool TwoMachines) {
  std::vector<TMailFinding> Findings;
  std::vector<std::string> Missing;
  const TMailSettings Settings = LoadMailSettings(FileName, TMissingKeys::mkLeave, &Missing);
  const std::string Key = TIniFile(FileName).ReadString(MailSection, MessageIdKeyName, "");
  if (Key.empty()) Missing.push_back(MessageIdKeyName);

  const std::string Section = std::string("section [") + MailSection + "]";
  if (!Missing.empty() && !Writable) {
    Findings.push_back({TMailVerdict::mvFailed,
                        "Settings file " + FileName + " cannot be written (" + WriteProblem + "), and " + Section +
                            " lacks keys the service must add: " + Join(Missing) +
                            "; the service holds e-mail delivery until they are there"});
  } else if (!Missing.empty()) {
    Findings.push_back({TMailVerdict::mvInfo,
                        "Keys missing from " + Section + ", added when the service starts: " + Join(Missing)});
  }

  const std::string Problem = SettingsProblem(Settings);
  if (!Problem.empty()) {
    Findings.push_back({TMailVerdict::mvFailed, Problem + "; the service holds e-mail delivery until it is mended"});
  } else {
    Findings.push_back({TMailVerdict::mvOk, "E-mail sender " + Settings.SenderAddress});
  }

  if (!Key.empty() && !WellFormedMessageIdKey(Key)) {
    Findings.push_back({TMailVerdict::mvFailed,
                        std::string(MessageIdKeyName) + " of " + Section +
                            " is not 64 hexadecimal digits: the service holds e-mail delivery and leaves the "
                            "key as it is; copy the key of the other machine, or remove the line to have a "
                            "new key made"});
  } else if (TwoMachines && Key.empty()) {
    Findings.push_back({TMailVerdict::mvWarning,
                        std::string("A lease statement is set, so another machine may send these notices, but ") +
                            MessageIdKeyName + " of " + Section +
                            " is missing: a key of its own here gives a letter sent again by this machine "
                            "another Message-ID. Copy the key from the other machine's settings file: it must "
                            "equal the partner's"});
  } else if (TwoMachines) {
    std::string Start = Key.substr(0, 8);
    std::transform(Start.begin(), Start.end(), Start.begin(), [](unsigned char C) { return std::tolower(C); });
    Findings.push_back({TMailVerdict::mvInfo, std::string("A lease statement is set: ") + MessageIdKeyName +
                                                  " must equal the other machine's (here it begins with " +
                                                  Start + ")"});
  }
  return Findings;
}

}  // namespace relaybird::mail
