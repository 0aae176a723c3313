#pragma once
// What relaybird /CHECK learns from the e-mail module: whether letters can
// go out with the settings as they stand.
#include <string>

namespace relaybird::mail {

// The findings, one a line ("ok ", "info ", "warn " or "FAIL " and the
// text, LF): keys the service must add to a file it cannot write, the
// sender, the Message-ID key, the relay (a session opened and NOOP said, as
// the outage probe does), and whether outcomes are recorded. Reads the
// settings file without writing a missing key; never raises.
std::string CheckMailService(const std::string& SettingsFile);

}  // namespace relaybird::mail
