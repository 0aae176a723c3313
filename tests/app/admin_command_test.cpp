#include "app/admin_command.h"

#include <gtest/gtest.h>

namespace relaybird {
namespace {

struct TCommandCase {
  std::vector<std::string> Args;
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
  };
  for (const TCommandCase& Case : Cases) {
    std::string Label;
    for (const std::string& Arg : Case.Args) Label += "[" + Arg + "]";
    EXPECT_EQ(ParseAdminCommand(Case.Args), Case.Command) << Label;
  }
}

}  // namespace
}  // namespace relaybird
