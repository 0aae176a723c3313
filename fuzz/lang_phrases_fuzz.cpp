// The phrase reader over any language file: every key of the phrase section
// answers with the text the file gives it first (keys without regard to
// case, "||" as a line break), whatever else the file holds.
#include <fstream>

#include "fuzz_check.h"
#include "i18n/translator.h"
#include "platform/text_encoding.h"
#include "relaybird/ini_file.h"

using namespace relaybird;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string FileName = fuzz::ScratchDir() + "Lang.ini";
  std::ofstream(FileName, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data),
                                                                     static_cast<std::streamsize>(Size));
  TTranslatorPhrases Phrases;
  Phrases.MissingFileName = fuzz::ScratchDir() + "default.ini";
  Phrases.LoadSection(PhrasesSection, FileName);

  const auto Stored = TIniFile(FileName).ReadSectionValues(PhrasesSection);
  FUZZ_CHECK(Phrases.Active == !Stored.empty());
  for (const auto& [Key, Text] : Stored) {
    FUZZ_CHECK(Phrases.GetPhrase(Key) == TTranslatorPhrases::DecodeText(Text));
    FUZZ_CHECK(Phrases.GetPhrase(AnsiUpperCase(Key)) == Phrases.GetPhrase(Key));
  }
  return 0;
}
