#pragma once
// Files and folders created with an exact mode, whatever the umask: a
// private file must not be left open to others by a lax umask, nor made
// read-only to its owner by a strict one.
#include <sys/types.h>

#include <string>

#include "relaybird/export.h"

namespace relaybird {

// Mode of a new settings file: it holds passwords.
inline constexpr mode_t PrivateFileMode = 0600;
// Modes of new log folders and log files: the owner writes, its group reads.
inline constexpr mode_t LogFolderMode = 0750;
inline constexpr mode_t LogFileMode = 0640;

// Opens Path with Flags (an access mode and O_CLOEXEC and the like, without
// O_CREAT); a missing file is created with exactly NewFileMode. An existing
// file keeps its mode. -1 with errno on failure.
RELAYBIRD_API int OpenCreatingWithMode(const std::string& Path, int Flags, mode_t NewFileMode);

// Creates the folder and every missing parent, each with exactly Mode;
// folders that exist keep theirs. False when the folder does not exist
// afterwards.
RELAYBIRD_API bool ForceDirectoriesWithMode(const std::string& Path, mode_t Mode);

}  // namespace relaybird
