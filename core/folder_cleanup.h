#pragma once
// Emptying a folder of its files without ever leaving it: the folder may lie
// in a place others can write (a shared temporary folder) while the caller
// runs as root.
#include <sys/types.h>

#include <string>

#include "relaybird/export.h"

namespace relaybird {

// Deletes every regular file and every symbolic link under Dir, in its
// subfolders too; folders stay. No link is followed: a link is removed, never
// its target, and Dir itself must not be a link (its parents may be). Each
// step works on the folder's descriptor, never on a path put together from
// names, and stays on Dir's file system. A file that cannot be deleted is
// left. False when Dir cannot be opened or not every entry could be removed;
// Reason (when given) then holds the first failure with the system's text.
// Never raises.
RELAYBIRD_API bool DeleteFilesInside(const std::string& Dir, std::string* Reason = nullptr) noexcept;

enum class TOwnFolder { Made, Existing, Refused };

// A folder of the running user's own: made with exactly Mode (and missing
// parents with it) when missing; an existing one must be a folder itself (not
// a link) owned by this user, for in a shared place such as /tmp another user
// may have made it beforehand to read or plant what is written there.
// Refused: Reason says why. Never raises.
RELAYBIRD_API TOwnFolder TakeOwnFolder(const std::string& Dir, mode_t Mode, std::string& Reason) noexcept;

}  // namespace relaybird
