#pragma once
// Files and folders created with an exact mode, whatever the umask: a
// private file must not be left open to others by a lax umask, nor made
// read-only to its owner by a strict one.
// Files are opened as themselves: the folders the service account writes can
// be written by that account, and root must not be led by it through a link
// to a file of its own, nor be kept waiting on a FIFO.
#include <sys/types.h>

#include <string>

#include "relaybird/export.h"

namespace relaybird {

// Mode of a new settings file: it holds passwords.
inline constexpr mode_t PrivateFileMode = 0600;
// Modes of new log folders and log files: the owner writes, its group reads.
inline constexpr mode_t LogFolderMode = 0750;
inline constexpr mode_t LogFileMode = 0640;
// Mode of new temporary folders: what a module writes there is its own.
inline constexpr mode_t TempFolderMode = 0700;
// Mode of parents made for a folder of the service: its account must reach it.
inline constexpr mode_t ReachableFolderMode = 0755;

// Opens the regular file Name in the folder DirFd (AT_FDCWD: the current
// folder, or Name is a full path) with Flags (an access mode, O_APPEND and the
// like, without O_CREAT). The file itself, never a symbolic link, a FIFO, a
// device or a folder, and never a file that has other names (a hard link to
// somebody else's file). With NewFileMode other than 0 a missing file is
// created with exactly that mode. -1 on failure, with errno and Reason (the
// system's text, or what the entry is instead of a file).
RELAYBIRD_API int OpenRegularFileAt(int DirFd, const std::string& Name, int Flags, mode_t NewFileMode,
                                    std::string& Reason);
RELAYBIRD_API int OpenRegularFile(const std::string& Path, int Flags, mode_t NewFileMode, std::string& Reason);

// Creates the folder and every missing parent, each with exactly Mode;
// folders that exist keep theirs. False when the folder does not exist
// afterwards.
RELAYBIRD_API bool ForceDirectoriesWithMode(const std::string& Path, mode_t Mode);

// Code of a library runs as the user who loads it: why someone other than
// root or this user may change FileName (the file behind a link); empty when
// nobody may, or when the file is missing (opening it then says so).
RELAYBIRD_API std::string OtherWritersOfLibrary(const std::string& FileName);

}  // namespace relaybird
