/*
 * Sorts the command-line arguments into one of the administrator's immediate commands and finds
 * the first switch the program does not know. ParseAdminCommand walks the arguments in order and
 * returns at the first match. UnknownSwitch walks them again, passes help and version switches and
 * checks the rest against the role switches.
 */
#include "app/admin_command.h"

#include <algorithm>
#include <array>

#include "platform/text_encoding.h"

namespace relaybird {

namespace {

// The word of a switch with its leading "/" or "-", upper-cased; with
// DoubleDash "--" leads too. Empty for an argument that is not one.
std::string SwitchWord(const std::string& Arg, bool DoubleDash) {
  // A lone "/" or "-" is shorter than two characters and counts as no switch.
  if (Arg.size() < 2 || (Arg[0] != '/' && Arg[0] != '-')) return {};
  // Example: "--help" with DoubleDash starts at 2 and gives "HELP". Without DoubleDash it starts
  // at 1 and gives "-HELP".
  const std::size_t Start = DoubleDash && Arg.rfind("--", 0) == 0 ? 2 : 1;
  return AsciiUpperCase(Arg.substr(Start));
}

bool IsHelp(const std::string& Arg) {
  const std::string Word = SwitchWord(Arg, true);
  return Word == "?" || Word == "H" || Word == "HELP";
}

bool IsVersion(const std::string& Arg) { return SwitchWord(Arg, true) == "VERSION"; }

constexpr std::array<const char*, 8> RoleSwitches{"CONFIG",  "MONITOR", "CHECK",  "SCRAMBLE",
                                                  "INSTALL", "UNINSTALL", "SILENT", "CHANGEACCOUNT"};

}  // namespace

TAdminCommand ParseAdminCommand(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args) {
    const std::string Word = AsciiUpperCase(Arg);
    // These two compare the whole upper-cased argument, so "--check" matches neither of them here.
    if (Word == "/CHECK" || Word == "-CHECK") return TAdminCommand::Check;
    if (Word == "/SCRAMBLE" || Word == "-SCRAMBLE") return TAdminCommand::Scramble;
    if (IsHelp(Arg)) return TAdminCommand::Help;
    if (IsVersion(Arg)) return TAdminCommand::Version;
  }
  return TAdminCommand::None;
}

std::string UnknownSwitch(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args) {
    if (Arg.empty() || (Arg[0] != '/' && Arg[0] != '-')) continue;
    if (IsHelp(Arg) || IsVersion(Arg)) continue;
    // Without DoubleDash, "--config" becomes "-CONFIG", which is not in RoleSwitches and is
    // returned as unknown: role switches take exactly one leading "/" or "-".
    const std::string Word = SwitchWord(Arg, false);
    if (std::find(RoleSwitches.begin(), RoleSwitches.end(), Word) == RoleSwitches.end()) return Arg;
  }
  return {};
}

}  // namespace relaybird
