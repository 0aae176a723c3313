#pragma once
// The settings of the e-mail service: section "MAIL" of the settings file,
// read afresh for every dispatch and edited on the module's settings page. A
// value that does not parse, or lies outside its range, gives the default.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "retry_policy.h"

namespace relaybird::mail {

// The ranges a stored value must lie in; the settings page offers the same.
constexpr int MinPort = 1;
constexpr int MaxPort = 65535;
constexpr int MaxPeriod = std::numeric_limits<int>::max();
constexpr int MaxBroadcast = 10000;
constexpr int MaxTimeout = 3600;  // seconds
constexpr int MaxRetryDelayLimit = 86400;  // seconds
constexpr int MaxRetryLifetime = 24 * 30;  // hours
constexpr int MaxSessions = 32;
constexpr int MaxLettersPerMinute = 1000000;

constexpr int DefaultSessions = 8;

enum class TMailSecurity { msNone = 0, msStartTls = 1, msTls = 2 };

struct TMailSettings {
  // One server or several, tried in order (see server_list.h).
  std::string Host = "127.0.0.1";
  int Port = 25;
  TMailSecurity Security = TMailSecurity::msNone;
  bool VerifyCertificate = true;
  std::string CaFile;  // empty: the system's certificate authorities
  std::string User;    // empty: no authentication
  std::string Password;  // plain; scrambled in the file
  std::string SenderAddress = "relaybird@localhost";
  std::string SenderName = "Relaybird";
  int Period = 1;
  bool PeriodInMinutes = true;
  int Broadcast = 50;  // most recipients per message
  bool Logging = true;
  bool ReadReceipt = false;
  int ConnectTimeout = 30;  // seconds
  int CommandTimeout = 60;  // seconds
  std::string ResultStatement;  // empty: outcomes are not recorded
  // The longest wait between two attempts of a deferred letter and between
  // two probes of an outage.
  int RetryDelayLimit = 300;  // seconds
  // How long a letter may go on being deferred before it is given up.
  int RetryLifetime = 24;  // hours
  // The most SMTP sessions open to the relay at once, each delivering a
  // batch of its own.
  int Sessions = DefaultSessions;
  // The relay takes no more letters than this in any minute; 0: no limit.
  int MaxLettersPerMinute = 0;

  // The period as GetInterval reports it.
  std::int32_t IntervalSeconds() const;
  // The waits between attempts: the period, doubling up to the limit.
  TRetryPolicy RetryPolicy() const;
};

extern const char* const MailSection;

// The installation's key of its Message-IDs (see message_id.h): 64
// hexadecimal digits, in either case. Two machines that stand in for each
// other share it.
extern const char* const MessageIdKeyName;
bool WellFormedMessageIdKey(std::string_view Key);

// Why the service cannot deliver with Settings, empty when it can: a sender
// that is not one bare address (a display name, a list) is refused by the
// relay for every letter.
std::string SettingsProblem(const TMailSettings& Settings);

// The service writes a missing key back with its default at once, so that an
// administrator finds every key in the file; the settings page only reads.
enum class TMissingKeys { mkWriteDefault, mkLeave };

// Raises EIniFileError, naming the key, when a missing key cannot be written
// back. MissingNames, when given, receives the names of the keys missing.
TMailSettings LoadMailSettings(const std::string& FileName, TMissingKeys Missing = TMissingKeys::mkWriteDefault,
                               std::vector<std::string>* MissingNames = nullptr);

// Writes every key, the password scrambled. Raises EIniFileError.
void SaveMailSettings(const std::string& FileName, const TMailSettings& Settings);

}  // namespace relaybird::mail
