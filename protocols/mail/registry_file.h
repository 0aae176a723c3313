#pragma once
// The failure registry kept in a small state file, so that a restart of the
// service or a reload of the module carries on each letter's counts, its
// lifetime and its deferred recipients.
#include <string>

#include "failure_registry.h"

namespace relaybird::mail {

// The registry's state file, in the folder of the service account's own
// files.
std::string RegistryFileName();

// Reads FileName into Registry. A missing file is a fresh start; a file that
// cannot be read, is corrupt or belongs to another installation leaves the
// registry as it is and gives the warning to log. Never raises for the file.
std::string LoadRegistry(TFailureRegistry& Registry, const std::string& FileName);

// Rewrites FileName with the registry's state, atomically (a temporary file
// renamed over it), created for its owner alone (0600). False, with Reason,
// when it cannot be written.
bool SaveRegistry(const TFailureRegistry& Registry, const std::string& FileName, std::string& Reason);

}  // namespace relaybird::mail
