#include "mail_settings.h"

#include <algorithm>
#include <limits>

#include "mail_address.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/scrambler.h"
#include "relaybird/text_format.h"

namespace relaybird::mail {

const char* const MailSection = "MAIL";
const char* const MessageIdKeyName = "MessageIdKey";

namespace {

// Reads section "MAIL", writing a missing key's default back when asked to.
class TMailSectionReader {
 public:
  TMailSectionReader(const std::string& FileName, TMissingKeys Missing, std::vector<std::string>* MissingNames)
      : FIni(FileName), FMissing(Missing), FMissingNames(MissingNames) {}

  std::string String(const std::string& Key, const std::string& Default) {
    if (FIni.ValueExists(MailSection, Key)) return FIni.ReadString(MailSection, Key, Default);
    WriteMissing(Key, Default);
    return Default;
  }

  int Integer(const std::string& Key, int Default, int Least, int Most) {
    int Value = Default;
    if (FIni.ValueExists(MailSection, Key)) {
      Value = FIni.ReadInteger(MailSection, Key, Default);
    } else {
      WriteMissing(Key, std::to_string(Default));
    }
    return Value < Least || Value > Most ? Default : Value;
  }

  bool Bool(const std::string& Key, bool Default) {
    if (FIni.ValueExists(MailSection, Key)) return FIni.ReadBool(MailSection, Key, Default);
    WriteMissing(Key, Default ? "1" : "0");
    return Default;
  }

 private:
  void WriteMissing(const std::string& Key, const std::string& Value) {
    if (FMissingNames) FMissingNames->push_back(Key);
    if (FMissing != TMissingKeys::mkWriteDefault) return;
    try {
      FIni.WriteString(MailSection, Key, Value);
    } catch (const EIniFileError& Error) {
      throw EIniFileError("key " + Key + " of section [" + MailSection + "] is missing and cannot be added: " +
                          Error.what());
    }
  }

  TIniFile FIni;
  TMissingKeys FMissing;
  std::vector<std::string>* FMissingNames;
};

}  // namespace

bool WellFormedMessageIdKey(std::string_view Key) {
  return Key.size() == 64 && Key.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string SettingsProblem(const TMailSettings& Settings) {
  if (ValidAddress(Settings.SenderAddress)) return "";
  return Format(cstMailInvalidUserAdr, Settings.SenderAddress) +
         " (SenderAddress must be one bare address, local@domain, without a name or angle brackets)";
}

std::int32_t TMailSettings::IntervalSeconds() const {
  const std::int64_t Seconds = static_cast<std::int64_t>(Period) * (PeriodInMinutes ? 60 : 1);
  return static_cast<std::int32_t>(std::min<std::int64_t>(Seconds, std::numeric_limits<std::int32_t>::max()));
}

TRetryPolicy TMailSettings::RetryPolicy() const {
  return TRetryPolicy{std::chrono::seconds(IntervalSeconds()), std::chrono::seconds(RetryDelayLimit),
                      std::chrono::hours(RetryLifetime)};
}

TMailSettings LoadMailSettings(const std::string& FileName, TMissingKeys Missing,
                               std::vector<std::string>* MissingNames) {
  TMailSectionReader Ini(FileName, Missing, MissingNames);
  const TMailSettings Defaults;
  TMailSettings Settings;
  Settings.Host = Ini.String("SmtpHost", Defaults.Host);
  Settings.Port = Ini.Integer("SmtpPort", Defaults.Port, MinPort, MaxPort);
  Settings.Security =
      static_cast<TMailSecurity>(Ini.Integer("SmtpSecurity", static_cast<int>(Defaults.Security), 0, 2));
  Settings.VerifyCertificate = Ini.Bool("VerifyCertificate", Defaults.VerifyCertificate);
  Settings.CaFile = Ini.String("CAFile", Defaults.CaFile);
  Settings.User = Ini.String("SmtpUser", Defaults.User);
  const std::string Scrambled = Ini.String("SmtpPassword", ScrambleText("", ScrambleKey));
  if (!Scrambled.empty()) Settings.Password = UnscrambleText(Scrambled, ScrambleKey);
  Settings.SenderAddress = Ini.String("SenderAddress", Defaults.SenderAddress);
  Settings.SenderName = Ini.String("SenderName", Defaults.SenderName);
  Settings.Period = Ini.Integer("Period", Defaults.Period, 0, MaxPeriod);
  Settings.PeriodInMinutes = Ini.Integer("PeriodType", 1, 0, 1) == 1;
  Settings.Broadcast = Ini.Integer("Broadcast", Defaults.Broadcast, 1, MaxBroadcast);
  Settings.Logging = Ini.Bool("Logging", Defaults.Logging);
  Settings.ReadReceipt = Ini.Bool("ReadReceipt", Defaults.ReadReceipt);
  Settings.ConnectTimeout = Ini.Integer("ConnectTimeout", Defaults.ConnectTimeout, 1, MaxTimeout);
  Settings.CommandTimeout = Ini.Integer("CommandTimeout", Defaults.CommandTimeout, 1, MaxTimeout);
  Settings.ResultStatement = Ini.String("ResultStatement", Defaults.ResultStatement);
  Settings.RetryDelayLimit = Ini.Integer("RetryDelayLimit", Defaults.RetryDelayLimit, 1, MaxRetryDelayLimit);
  Settings.RetryLifetime = Ini.Integer("RetryLifetime", Defaults.RetryLifetime, 0, MaxRetryLifetime);
  Settings.Sessions = Ini.Integer("Sessions", Defaults.Sessions, 1, MaxSessions);
  Settings.MaxLettersPerMinute =
      Ini.Integer("MaxLettersPerMinute", Defaults.MaxLettersPerMinute, 0, MaxLettersPerMinute);
  return Settings;
}

void SaveMailSettings(const std::string& FileName, const TMailSettings& Settings) {
  TIniFile Ini(FileName);
  Ini.WriteString(MailSection, "SmtpHost", Settings.Host);
  Ini.WriteInteger(MailSection, "SmtpPort", Settings.Port);
  Ini.WriteInteger(MailSection, "SmtpSecurity", static_cast<int>(Settings.Security));
  Ini.WriteBool(MailSection, "VerifyCertificate", Settings.VerifyCertificate);
  Ini.WriteString(MailSection, "CAFile", Settings.CaFile);
  Ini.WriteString(MailSection, "SmtpUser", Settings.User);
  Ini.WriteString(MailSection, "SmtpPassword", ScrambleText(Settings.Password, ScrambleKey));
  Ini.WriteString(MailSection, "SenderAddress", Settings.SenderAddress);
  Ini.WriteString(MailSection, "SenderName", Settings.SenderName);
  Ini.WriteInteger(MailSection, "Period", Settings.Period);
  Ini.WriteInteger(MailSection, "PeriodType", Settings.PeriodInMinutes ? 1 : 0);
  Ini.WriteInteger(MailSection, "Broadcast", Settings.Broadcast);
  Ini.WriteBool(MailSection, "Logging", Settings.Logging);
  Ini.WriteBool(MailSection, "ReadReceipt", Settings.ReadReceipt);
  Ini.WriteInteger(MailSection, "ConnectTimeout", Settings.ConnectTimeout);
  Ini.WriteInteger(MailSection, "CommandTimeout", Settings.CommandTimeout);
  Ini.WriteString(MailSection, "ResultStatement", Settings.ResultStatement);
  Ini.WriteInteger(MailSection, "RetryDelayLimit", Settings.RetryDelayLimit);
  Ini.WriteInteger(MailSection, "RetryLifetime", Settings.RetryLifetime);
  Ini.WriteInteger(MailSection, "Sessions", Settings.Sessions);
  Ini.WriteInteger(MailSection, "MaxLettersPerMinute", Settings.MaxLettersPerMinute);
}

}  // namespace relaybird::mail
