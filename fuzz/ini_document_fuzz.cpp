// The INI reader over any bytes: the text survives a parse unchanged, every
// listed entry is found again, and a value written under a key a user could
// have typed reads back the same after the text is parsed anew.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "platform/ini_document.h"
#include "platform/text_encoding.h"

using namespace relaybird;

namespace {

bool OneLine(const std::string& Text) { return Text.find_first_of("\r\n") == std::string::npos; }

// A key as an editor of the file would write it.
bool PlainKey(const std::string& Key) {
  return !Key.empty() && OneLine(Key) && Key.find('=') == std::string::npos && Trim(Key) == Key &&
         Key[0] != '[' && Key[0] != ';';
}

bool PlainSection(const std::string& Section) {
  return !Section.empty() && OneLine(Section) && Trim(Section) == Section &&
         Section.find(']') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const std::string Section = Input.ConsumeRandomLengthString(32);
  const std::string Key = Input.ConsumeRandomLengthString(32);
  const std::string Value = Input.ConsumeRandomLengthString(64);
  const std::string Text = Input.ConsumeRemainingBytesAsString();

  TIniDocument Document(Text);
  FUZZ_CHECK(Document.Text() == Text);
  for (const std::string& Name : Document.Sections()) {
    FUZZ_CHECK(Document.HasSection(Name));
    for (const auto& [EntryKey, EntryValue] : Document.Entries(Name)) {
      FUZZ_CHECK(Document.Value(Name, EntryKey) == EntryValue);
    }
  }

  if (PlainSection(Section) && PlainKey(Key) && OneLine(Value)) {
    Document.SetValue(Section, Key, Value);
    FUZZ_CHECK(Document.Value(Section, Key) == Value);
    FUZZ_CHECK(TIniDocument(Document.Text()).Value(Section, Key) == Value);
    Document.DeleteKey(Section, Key);
    FUZZ_CHECK(!Document.Value(Section, Key));
  }
  Document.EraseSection(Section);
  FUZZ_CHECK(!Document.HasSection(Section));
  return 0;
}
