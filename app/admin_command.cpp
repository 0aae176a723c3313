#include "app/admin_command.h"

#include "platform/text_encoding.h"

namespace relaybird {

TAdminCommand ParseAdminCommand(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args) {
    const std::string Word = AsciiUpperCase(Arg);
    if (Word == "/CHECK" || Word == "-CHECK") return TAdminCommand::Check;
    if (Word == "/SCRAMBLE" || Word == "-SCRAMBLE") return TAdminCommand::Scramble;
  }
  return TAdminCommand::None;
}

}  // namespace relaybird
