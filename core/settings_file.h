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
// The running system's name and release, as uname reports them.
RELAYBIRD_API std::string GetWindowsVersionName();
// "<host name>\<user name of the effective uid>"; "" when either is unknown.
RELAYBIRD_API std::string GetCurrentAccountName();

}  // namespace relaybird
