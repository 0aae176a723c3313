/*
 * Checks how ParseAdminCommand and UnknownSwitch read the command line. Table cases show that a
 * switch must be the whole argument, written with "/" or "-" and in any case; "--" is accepted for
 * help only; and the first known command switch wins over later ones. UnknownSwitch gives the
 * first switch that no role knows, and an empty string when there is none.
 */
#include "app/admin_command.h"

#include <gtest/gtest.h>

namespace relaybird {
namespace {

struct TCommandCase {
  std::vector<std::string> Args;
  // The command that ParseAdminCommand must return for Args.
  TAdminCommand Command;
};

TEST(AdminCommand, SwitchWordsMatchWholeArgumentsInAnyCase) {
  const TCommandCase Cases[] = {
      {{}, TAdminCommand::None},
      {{"/CHECK"}, TAdminCommand::Check},
      {{"-check"}, TAdminCommand::Check},
      {{"/Scramble"}, TAdminCommand::Scramble},
      {{"/CONFIG", "-SCRAMBLE"}, TAdminCommand::Scramble},
      {{"/scramble", "/check"}, TAdminCommand::Scramble},
      {{"/CHECK=1"}, TAdminCommand::None},
      {{"--check"}, TAdminCommand::None},
      {{"CHECK"}, TAdminCommand::None},
      {{"/install", "/silent"}, TAdminCommand::None},
      {{"--Help"}, TAdminCommand::Help},
      {{"-?"}, TAdminCommand::Help},
      {{"/h"}, TAdminCommand::Help},
      {{"/version"}, TAdminCommand::Version},
      {{"/CHECK", "--help"}, TAdminCommand::Check},
      {{"---help"}, TAdminCommand::None},
  };
  for (const TCommandCase& Case : Cases) {
    std::string Label;
    for (const std::string& Arg : Case.Args) Label += "[" + Arg + "]";
    // The label shows each argument in brackets, so a failing case names its exact arguments; the
    // empty case has an empty label.
    EXPECT_EQ(ParseAdminCommand(Case.Args), Case.Command) << Label;
  }
}

// Anything but a switch is left to the roles, which ignore it.
TEST(AdminCommand, AnUnknownSwitchIsTheFirstSwitchNoRoleKnows) {
  const std::pair<std::vector<std::string>, std::string> Cases[] = {
      {{}, ""},
      {{"/CONFIG", "-monitor", "/install", "-Uninstall", "/SILENT", "-check", "/scramble"}, ""},
      {{"--help", "/?", "-VERSION", "--version"}, ""},
      {{"settings.ini", "CONFIG"}, ""},
      {{"/CONFIG", "--config", "/x"}, "--config"},
      {{"/install=1"}, "/install=1"},
      {{"-"}, "-"},
      {{"---help"}, "---help"},
  };
  // Words without a switch prefix, such as "settings.ini" or "CONFIG", never count as unknown,
  // while a lone "-" does.
  for (const auto& [Args, Unknown] : Cases) EXPECT_EQ(UnknownSwitch(Args), Unknown) << ::testing::PrintToString(Args);
}

}  // namespace
}  // namespace relaybird
