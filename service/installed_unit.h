#pragma once
// What the unit installed for the service says about its account. The unit
// lies in a folder only root writes, so it records root's choice; the
// settings file lies in the account's folder and may have been edited there.
#include <optional>
#include <string>

namespace relaybird {

// The user the installed unit runs the service as ("root" when it names
// none); nothing when no unit is installed.
std::optional<std::string> InstalledUnitUser();

// The account the service was given to: the installed unit's user, else the
// owner of the settings file when that is neither root nor the running user;
// nothing when neither tells.
std::optional<std::string> InstalledServiceAccount(const std::string& SettingsFile);

}  // namespace relaybird
