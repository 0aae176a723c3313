#pragma once
// Where the files the service writes live. A build tree run by its own user
// keeps them beside the executable. An installation whose service runs under
// an account of its own names that account's folders in "Relaybird.paths"
// beside the executable (section "Paths": "DataDir", "LogDir"), a file only
// root may write, as the whole program folder: the account must never be able
// to write where root's program loads code or settings from.
#include <string>

#include "relaybird/export.h"

namespace relaybird {

// Name of the file beside the executable that names the folders.
inline constexpr const char* FoldersFileName = "Relaybird.paths";

// The folder of the account's own files, with a trailing delimiter: the
// settings file, the error log, the default temporary folder and the state
// modules keep. The executable's folder unless "DataDir" names another.
RELAYBIRD_API std::string AccountDataDir();
// The default folder of the process logs, with a trailing delimiter: "LogDir"
// when named, else AccountDataDir() + "Log/".
RELAYBIRD_API std::string DefaultLogDir();
// The default temporary folder: AccountDataDir() + "Temp/".
RELAYBIRD_API std::string DefaultTempDir();

}  // namespace relaybird
