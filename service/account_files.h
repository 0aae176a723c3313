#pragma once
// What the service writes, given to the account its unit runs under, so that
// the service can read and write it and no other account can read it. The
// program's own folder is never given away: root's program loads its
// libraries, modules and language files from there.
#include <string>
#include <vector>

namespace relaybird {

struct TServiceFiles {
  std::string ProgramDir;    // the executable's folder
  std::string DataDir;       // AccountDataDir(): the settings file, the error log
  std::string SettingsFile;  // Relaybird.ini
  std::string LogDir;
  std::string TempDir;
  std::string LogRoot;  // DefaultLogDir(): the installation's log folder, the account's
};

// For an account other than the installing one: the account's folder
// (DataDir) and what it holds become its own, the settings file with mode
// 0600, the error log with 0640; the log and temporary folders are made for
// it (0750, 0700) when missing, with missing parents any account may pass
// through, and given to it with what they hold, when they lie in DataDir or
// LogRoot; a folder elsewhere must exist and be the account's to write, and
// is left as it is. A path with "." or ".." or a link anywhere on it is
// refused; no file with other names is given.
// For a service under root, installed by root, the account's folders that
// exist (DataDir, and the log and temporary folders in it or in LogRoot) are
// taken back from whichever account had them, modes kept.
// Returns the reasons the service could not work under the account (DataDir
// is the program's folder, a folder it cannot reach or write, a failure);
// empty when all is in place.
std::vector<std::string> GiveToServiceAccount(const std::string& User, const TServiceFiles& Files);

}  // namespace relaybird
