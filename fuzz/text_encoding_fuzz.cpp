// Text decoding over any bytes: whatever a file holds decodes to valid UTF-8,
// and text the program wrote in any of its encodings reads back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "platform/text_encoding.h"

using namespace relaybird;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);

  // Starts as Utf8 and is then handed to the decoder; the last check compares Decoded with Bytes
  // only while it still reads Utf8 after decoding.
  TTextFileEncoding Detected = TTextFileEncoding::Utf8;
  const std::string Decoded = DecodeTextFile(Bytes, &Detected);
  FUZZ_CHECK(IsValidUtf8(Decoded));
  FUZZ_CHECK(IsValidUtf8(Cp1251ToUtf8(Bytes)));
  FUZZ_CHECK(IsValidUtf8(AnsiUpperCase(Decoded)));

  std::u16string Units(Size / 2, u'\0');
  // Pairs of bytes are read low byte first, so 0x41 0x00 gives 0x0041; an odd last byte is
  // dropped, since Size / 2 rounds down, and any unit values, unpaired surrogates included, reach
  // Utf16ToUtf8.
  for (std::size_t i = 0; i < Units.size(); ++i) Units[i] = static_cast<char16_t>(Data[2 * i] | Data[2 * i + 1] << 8);
  FUZZ_CHECK(IsValidUtf8(Utf16ToUtf8(Units)));

  if (IsValidUtf8(Bytes)) {
    for (const auto Encoding : {TTextFileEncoding::Utf8Bom, TTextFileEncoding::Utf16Le, TTextFileEncoding::Utf16Be}) {
      FUZZ_CHECK(DecodeTextFile(EncodeTextFile(Bytes, Encoding)) == Bytes);
    }
    FUZZ_CHECK(Utf16ToUtf8(Utf8ToUtf16(Bytes)) == Bytes);
    const std::size_t Length = Utf8Length(Bytes);
    FuzzedDataProvider Input(Data, Size);
    // Count may be one past the character length, so Utf8Left is also asked for more than the text
    // holds: with Length 3 and Count 4 the check below expects 3.
    const std::size_t Count = Input.ConsumeIntegralInRange<std::size_t>(0, Length + 1);
    const std::string Left = Utf8Left(Bytes, Count);
    FUZZ_CHECK(Bytes.compare(0, Left.size(), Left) == 0);
    FUZZ_CHECK(Utf8Length(Left) == std::min(Count, Length));
  }
  if (Detected == TTextFileEncoding::Utf8) FUZZ_CHECK(Decoded == Bytes);
  return 0;
}
