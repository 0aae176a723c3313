#pragma once
// relaybird /CHECK: what an administrator needs to know before starting the
// service, found without a display and without changing anything.
#include <iosfwd>

#include "app/service_control.h"

namespace relaybird {

// Prints one line per finding: the settings file and the keys it lacks, the
// log and temporary folders, each connection with the connection test's
// result, each module library, the service's state. 0 when everything the
// service needs works, 1 otherwise; never raises.
int RunCheck(std::ostream& Out, TServiceControl& ServiceControl);

}  // namespace relaybird
