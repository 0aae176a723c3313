#pragma once
// What the service writes, given to the account its unit runs under, so that
// the service can read and write it and no other account can read it.
#include <string>
#include <vector>

namespace relaybird {

struct TServiceFiles {
  std::string ProgramDir;    // the executable's folder: the settings file, the error log
  std::string SettingsFile;  // Relaybird.ini
  std::string LogDir;
  std::string TempDir;
};

// For an account other than the installing one: the settings file becomes
// its own with mode 0600, the error log its own with 0640; the log and
// temporary folders are created for it (0750, 0700) when missing, and given
// to it with what they hold when they lie in the program's folder; a folder
// elsewhere is left as it is. The program's folder gets the account's own
// group with write and the sticky bit, so that the service replaces its own
// files there and no other. No link is followed.
// Returns what the administrator must know: failures, and folders the
// account still cannot write; empty when all is in place.
std::vector<std::string> GiveToServiceAccount(const std::string& User, const TServiceFiles& Files);

}  // namespace relaybird
