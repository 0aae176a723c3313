#pragma once
// relaybird /CHECK: what an administrator needs to know before starting the
// service, found without a display and without changing anything.
#include <iosfwd>

#include "app/service_control.h"

namespace relaybird {

// Prints one line per finding: the settings file and the keys it lacks, the
// data, log and temporary folders, each connection with the connection
// test's result, each module library, the service's state. 0 when everything
// the service needs works, 1 otherwise; never raises. Run by root for a
// service given to an account of its own (the unit's User=, else the owner
// of the settings file), it checks as that account, in a child process.
int RunCheck(std::ostream& Out, TServiceControl& ServiceControl);

}  // namespace relaybird
