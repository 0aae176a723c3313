#pragma once
// The administrator's commands that run without a display and end at once.
#include <string>
#include <vector>

namespace relaybird {

enum class TAdminCommand { None, Check, Scramble };

// "/CHECK" or "-CHECK", "/SCRAMBLE" or "-SCRAMBLE": whole arguments, any
// letter case; the first one given counts.
TAdminCommand ParseAdminCommand(const std::vector<std::string>& Args);

}  // namespace relaybird
