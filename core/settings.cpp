/*
 * Reads and writes the service's settings in the ini file named by SettingsFileName; each function
 * here opens that file afresh. The Load functions write back the default of any missing key, so
 * reading fills the file in. ReadServiceSettings reads the same keys without writing and reports
 * which ones it defaulted. MigrateDatabaseSection turns an older single-connection section into
 * the first entry of the connection section. The remaining helpers report the host name, the
 * running system's name and release, and the effective user as host and user.
 */
#include "core/settings_file.h"
#include "relaybird/settings.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "core/account_folders.h"
#include "relaybird/scrambler.h"
#include "platform/exe_path.h"
#include "platform/text_encoding.h"
#include "relaybird/ini_file.h"

namespace relaybird {

// Used, scrambled with ScrambleKey, when a connection has no password stored.
const char* const DefaultOraPassword = "ZRPWKLQDVXB7";

// Empty until InitSettingsFileName runs. Every read and write here, and TConnectionList's, opens
// this name, so it must be set first.
std::string SettingsFileName;

void InitSettingsFileName() { SettingsFileName = AccountDataDir() + "Relaybird.ini"; }

namespace {

const char* const ServiceSection = "Service";
const char* const DatabaseSection = "Database";
const char* const ConnectionSection = "Connection";

// Reads one key; a key that is missing gets its default written back at once.
std::string LoadString(TIniFile& Ini, const char* Key, const std::string& Default) {
  // A key that is present but empty is returned as stored; only an absent key is defaulted and
  // written.
  if (Ini.ValueExists(ServiceSection, Key)) return Ini.ReadString(ServiceSection, Key, Default);
  Ini.WriteString(ServiceSection, Key, Default);
  return Default;
}

// Integer counterpart of LoadString, with the same write-back of a missing key.
int LoadInteger(TIniFile& Ini, const char* Key, int Default) {
  if (Ini.ValueExists(ServiceSection, Key)) return Ini.ReadInteger(ServiceSection, Key, Default);
  Ini.WriteInteger(ServiceSection, Key, Default);
  return Default;
}

// Boolean counterpart of LoadString, with the same write-back of a missing key.
bool LoadBool(TIniFile& Ini, const char* Key, bool Default) {
  if (Ini.ValueExists(ServiceSection, Key)) return Ini.ReadBool(ServiceSection, Key, Default);
  Ini.WriteBool(ServiceSection, Key, Default);
  return Default;
}

// Used when section "Service" is empty: the current account, the running system's name, the
// default log and temp folders, and timeouts of 1, 2 and 10.
TServiceSettings DefaultServiceSettings() {
  TServiceSettings Settings;
  Settings.WinAccount = GetCurrentAccountName();
  Settings.WinVersion = GetWindowsVersionName();
  Settings.AccessLogPath = DefaultLogDir();
  Settings.TempDir = DefaultTempDir();
  Settings.AccessSysLog = false;
  Settings.TimeoutConnect = 1;
  Settings.TimeoutDelay = 2;
  Settings.TimeoutReconnect = 10;
  return Settings;
}

}  // namespace

void LoadServiceSettings(TServiceSettings& Settings) {
  TIniFile Ini(SettingsFileName);
  // An empty or missing section is filled with every default in one save.
  if (Ini.ReadSection(ServiceSection).empty()) {
    Settings = DefaultServiceSettings();
    SaveServiceSettings(Settings);
    return;
  }
  // Loaded starts from TServiceSettings' own defaults and replaces Settings only at the end, so an
  // exception from a read leaves the caller's settings unchanged.
  TServiceSettings Loaded;
  Loaded.TimeoutConnect = LoadInteger(Ini, "TimeoutConnect", 1);
  Loaded.AccessSysLog = LoadBool(Ini, "AccessSysLog", false);
  Loaded.AccessLogPath = LoadString(Ini, "AccessLogPath", DefaultLogDir());
  Loaded.TimeoutDelay = LoadInteger(Ini, "TimeoutDelay", 2);
  Loaded.TempDir = LoadString(Ini, "TempDir", DefaultTempDir());
  Loaded.WinAccount = LoadString(Ini, "WinAccount", GetCurrentAccountName());
  // The password is kept scrambled with ScrambleKey and is unscrambled only when the stored text
  // is not empty; otherwise WinPassword keeps its default.
  const std::string Scrambled = LoadString(Ini, "WinPassword", ScrambleText("", ScrambleKey));
  if (!Scrambled.empty()) Loaded.WinPassword = UnscrambleText(Scrambled, ScrambleKey);
  Loaded.WinVersion = LoadString(Ini, "WinVersion", GetWindowsVersionName());
  Loaded.TimeoutReconnect = LoadInteger(Ini, "TimeoutReconnect", 10);
  // A reconnect delay below 1 becomes 1, so 0 or -5 give 1, while the file keeps what it had.
  if (Loaded.TimeoutReconnect < 1) Loaded.TimeoutReconnect = 1;
  Settings = Loaded;
}

void SaveServiceSettings(const TServiceSettings& Settings) {
  TIniFile Ini(SettingsFileName);
  Ini.WriteInteger(ServiceSection, "TimeoutConnect", Settings.TimeoutConnect);
  Ini.WriteString(ServiceSection, "WinAccount", Settings.WinAccount);
  Ini.WriteString(ServiceSection, "WinPassword", ScrambleText(Settings.WinPassword, ScrambleKey));
  Ini.WriteBool(ServiceSection, "AccessSysLog", Settings.AccessSysLog);
  Ini.WriteString(ServiceSection, "AccessLogPath", Settings.AccessLogPath);
  Ini.WriteInteger(ServiceSection, "TimeoutDelay", Settings.TimeoutDelay);
  // The running system's name is written, whatever Settings.WinVersion holds.
  Ini.WriteString(ServiceSection, "WinVersion", GetWindowsVersionName());
  Ini.WriteString(ServiceSection, "TempDir", Settings.TempDir);
  // Same floor as when loading: 0 or a negative value is written as 1.
  Ini.WriteInteger(ServiceSection, "TimeoutReconnect",
                   Settings.TimeoutReconnect <= 0 ? 1 : Settings.TimeoutReconnect);
}

std::string LoadMetricsAddress() {
  TIniFile Ini(SettingsFileName);
  return Trim(LoadString(Ini, "MetricsAddress", ""));
}

void SaveMetricsAddress(const std::string& Address) {
  TIniFile Ini(SettingsFileName);
  Ini.WriteString(ServiceSection, "MetricsAddress", Trim(Address));
}

TServiceSettings ReadServiceSettings(std::vector<std::string>& Defaulted) {
  // Held const, so nothing is written back; a missing WinPassword leaves the password empty
  // instead of defaulted.
  const TIniFile Ini(SettingsFileName);
  Defaulted.clear();
  for (const char* Key : {"TimeoutConnect", "AccessSysLog", "AccessLogPath", "TimeoutDelay", "TempDir",
                          "WinAccount", "WinPassword", "WinVersion", "TimeoutReconnect"}) {
    if (!Ini.ValueExists(ServiceSection, Key)) Defaulted.emplace_back(Key);
  }
  const TServiceSettings Default = DefaultServiceSettings();
  TServiceSettings Settings;
  Settings.TimeoutConnect = Ini.ReadInteger(ServiceSection, "TimeoutConnect", Default.TimeoutConnect);
  Settings.AccessSysLog = Ini.ReadBool(ServiceSection, "AccessSysLog", Default.AccessSysLog);
  Settings.AccessLogPath = Ini.ReadString(ServiceSection, "AccessLogPath", Default.AccessLogPath);
  Settings.TimeoutDelay = Ini.ReadInteger(ServiceSection, "TimeoutDelay", Default.TimeoutDelay);
  Settings.TempDir = Ini.ReadString(ServiceSection, "TempDir", Default.TempDir);
  Settings.WinAccount = Ini.ReadString(ServiceSection, "WinAccount", Default.WinAccount);
  const std::string Scrambled = Ini.ReadString(ServiceSection, "WinPassword", "");
  if (!Scrambled.empty()) Settings.WinPassword = UnscrambleText(Scrambled, ScrambleKey);
  Settings.WinVersion = Ini.ReadString(ServiceSection, "WinVersion", Default.WinVersion);
  // Floor of 1, as in LoadServiceSettings.
  Settings.TimeoutReconnect = std::max(1, Ini.ReadInteger(ServiceSection, "TimeoutReconnect", Default.TimeoutReconnect));
  return Settings;
}

int LoadAnswerTimeout() {
  TIniFile Ini(SettingsFileName);
  // A stored 2 gives 5 and 7200 gives 3600; a missing key is written back as 60.
  return std::clamp(LoadInteger(Ini, "AnswerTimeout", DefaultAnswerTimeout), 5, 3600);
}

std::string LoadLeaseStatement() {
  TIniFile Ini(SettingsFileName);
  return LoadString(Ini, "LeaseStatement", "");
}

void SaveLeaseStatement(const std::string& Statement) {
  TIniFile(SettingsFileName).WriteString(ServiceSection, "LeaseStatement", Statement);
}

std::string LoadInstanceName() {
  TIniFile Ini(SettingsFileName);
  return Trim(LoadString(Ini, "InstanceName", ""));
}

void SaveInstanceName(const std::string& Name) {
  TIniFile(SettingsFileName).WriteString(ServiceSection, "InstanceName", Trim(Name));
}

std::string LeaseInstanceName() {
  const std::string Name = LoadInstanceName();
  // An empty or blank InstanceName falls back to the host name, which is never written to the
  // file.
  return Name.empty() ? HostName() : Name;
}

int LoadLeaseSeconds() {
  TIniFile Ini(SettingsFileName);
  // A stored 1 gives 5; a missing key is written back as 30.
  return std::clamp(LoadInteger(Ini, "LeaseSeconds", DefaultLeaseSeconds), MinLeaseSeconds, MaxLeaseSeconds);
}

void SaveLeaseSeconds(int Seconds) {
  // Clamped before saving too, so 1 is stored as 5 and 9000 as 3600.
  TIniFile(SettingsFileName)
      .WriteInteger(ServiceSection, "LeaseSeconds", std::clamp(Seconds, MinLeaseSeconds, MaxLeaseSeconds));
}

// Does nothing when section "Database" is empty. The five values are joined with '#' in the order
// TConnectionList::LoadConnections splits them: home number, server, user, scrambled password,
// schema.
void MigrateDatabaseSection() {
  TIniFile Ini(SettingsFileName);
  if (Ini.ReadSection(DatabaseSection).empty()) return;
  const std::string Item =
      std::to_string(Ini.ReadInteger(DatabaseSection, "OraHome", 0)) + "#" +
      Ini.ReadString(DatabaseSection, "OraServer", "KOBALTIX") + "#" +
      Ini.ReadString(DatabaseSection, "OraUser", "KOBALTIX5") + "#" +
      Ini.ReadString(DatabaseSection, "OraPassword", ScrambleText(DefaultOraPassword, ScrambleKey)) + "#" +
      Ini.ReadString(DatabaseSection, "OraSchema", "KOBALTIX5");
  // The old section goes last: should a write fail half-way, the next start
  // converts it again instead of losing the connection.
  Ini.EraseSection(ConnectionSection);
  // The connection section was erased just above, so the migrated connection is left as its only
  // entry, Item_0.
  Ini.WriteString(ConnectionSection, "Item_0", Item);
  Ini.EraseSection(DatabaseSection);
}

// Maps a major and minor version to a name; a pair with no entry, such as (5, 3) or (6, 0), falls
// through to "Unknown". Major 4 with minor 0 is the only case where NtPlatform matters.
std::string WindowsVersionName(int Major, int Minor, bool NtPlatform) {
  switch (Major) {
    case 3:
      return "NT3";
    case 4:
      switch (Minor) {
        case 0:
          return NtPlatform ? "NT4" : "Windows 95";
        case 10:
          return "Windows 98";
        case 90:
          return "Windows ME";
      }
      break;
    case 5:
      switch (Minor) {
        case 0:
          return "Windows 2000";
        case 1:
          return "Windows XP";
        case 2:
          return "Windows 2003";
      }
      break;
  }
  return "Unknown";
}

std::string GetWindowsVersionName() {
  utsname Name{};
  if (uname(&Name) != 0) return "Unknown";
  return std::string(Name.sysname) + " " + Name.release;
}

std::string HostName() {
  char Host[HOST_NAME_MAX + 1] = {};
  // The array is zeroed and one byte is held back, so a name cut short is still terminated.
  if (gethostname(Host, sizeof Host - 1) != 0) return "";
  return Host;
}

std::string GetCurrentAccountName() {
  const std::string Host = HostName();
  // Without a host name the account name is "", even when the user is known.
  if (Host.empty()) return "";
  // sysconf gives -1 when there is no limit; 16384 bytes are used then.
  long BufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> Buffer(BufferSize > 0 ? static_cast<std::size_t>(BufferSize) : 16384);
  passwd Entry{};
  passwd* Found = nullptr;
  // getpwuid_r fills Buffer instead of shared static storage; Found stays null when the uid has no
  // entry.
  if (getpwuid_r(geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0 || !Found) return "";
  return Host + "\\" + Entry.pw_name;
}

}  // namespace relaybird
