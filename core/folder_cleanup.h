#pragma once
// Emptying a folder of its files without ever leaving it: the folder may lie
// in a place others can write (a shared temporary folder) while the caller
// runs as root.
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

}  // namespace relaybird
