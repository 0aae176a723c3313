#pragma once
// Reading and writing the service's own settings in Relaybird.ini.
#include <string>
#include <vector>

#include "relaybird/export.h"
#include "relaybird/settings.h"

namespace relaybird {

RELAYBIRD_API void InitSettingsFileName();

RELAYBIRD_API void LoadServiceSettings(TServiceSettings& Settings);
RELAYBIRD_API void SaveServiceSettings(const TServiceSettings& Settings);
// What LoadServiceSettings gives, read without writing anything: the keys of
// section "Service" it would have to default are listed in Defaulted.
RELAYBIRD_API TServiceSettings ReadServiceSettings(std::vector<std::string>& Defaulted);
RELAYBIRD_API void MigrateDatabaseSection();

// The statement that takes a connection's lease ("LeaseStatement" of section
// "Service"); empty: leases are off. Kept apart from TServiceSettings, whose
// layout modules share.
RELAYBIRD_API std::string LoadLeaseStatement();
RELAYBIRD_API void SaveLeaseStatement(const std::string& Statement);
// "InstanceName" of section "Service", trimmed: the name this instance holds
// leases under. A missing key is written back empty, never as this machine's
// name, so that a settings file copied to the other machine names that one.
RELAYBIRD_API std::string LoadInstanceName();
RELAYBIRD_API void SaveInstanceName(const std::string& Name);
// The name bound as :INSTANCE: InstanceName, or the host name when it is empty.
RELAYBIRD_API std::string LeaseInstanceName();
// "LeaseSeconds" of section "Service": how long a lease lasts; 30 when missing
// or not a number, kept within 5 to 3600.
inline constexpr int MinLeaseSeconds = 5;
inline constexpr int MaxLeaseSeconds = 3600;
inline constexpr int DefaultLeaseSeconds = 30;
RELAYBIRD_API int LoadLeaseSeconds();
RELAYBIRD_API void SaveLeaseSeconds(int Seconds);
// "MetricsAddress" of section "Service", trimmed: where the service serves
// its metrics; empty (the default) serves none.
RELAYBIRD_API std::string LoadMetricsAddress();
RELAYBIRD_API void SaveMetricsAddress(const std::string& Address);

// "AnswerTimeout" of section "Service": the seconds a database may take over
// one piece of work (a connect, a lease statement, the read of a batch)
// before its connection counts as lost; kept within 5 and 3600.
constexpr int DefaultAnswerTimeout = 60;
RELAYBIRD_API int LoadAnswerTimeout();

// The Windows table of version names, kept as a pure function.
RELAYBIRD_API std::string WindowsVersionName(int Major, int Minor, bool NtPlatform);
// The machine's host name; "" when unknown.
RELAYBIRD_API std::string HostName();
// The running system's name and release, as uname reports them.
RELAYBIRD_API std::string GetWindowsVersionName();
// "<host name>\<user name of the effective uid>"; "" when either is unknown.
RELAYBIRD_API std::string GetCurrentAccountName();

}  // namespace relaybird
