// The failed-messages text a module hands back: any text gives pairs whose
// ids are whole lines of it, never more pairs than the text has line pairs.
#include "fuzz_check.h"
#include "modules/failed_messages.h"

using namespace relaybird;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  const TFailedMessageList Messages = ParseFailedMessages(Text);
  std::size_t Breaks = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' || (Text[i] == '\r' && (i + 1 == Text.size() || Text[i + 1] != '\n'))) ++Breaks;
  }
  FUZZ_CHECK(Messages.size() <= (Breaks + 1) / 2);
  for (const TFailedMessage& Message : Messages) {
    FUZZ_CHECK(Message.ID.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(Text.find(Message.ID) != std::string::npos);
  }
  return 0;
}
