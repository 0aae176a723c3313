#pragma once
// The administrator's commands that run without a display and end at once,
// and the switches the command line knows.
#include <string>
#include <vector>

namespace relaybird {

enum class TAdminCommand { None, Check, Scramble, Help, Version };

// "/CHECK" or "-CHECK", "/SCRAMBLE" or "-SCRAMBLE"; "/?", "/H", "/HELP" and
// "/VERSION" also with "-" or "--". Whole arguments, any letter case; the
// first one given counts.
TAdminCommand ParseAdminCommand(const std::vector<std::string>& Args);

// The first argument that looks like a switch ("/" or "-" first) but is none
// the program knows; empty when there is none. Arguments without that first
// character are not switches and stay ignored.
std::string UnknownSwitch(const std::vector<std::string>& Args);

}  // namespace relaybird
