/*
 * Checks that TIniFile reads files stored as UTF-16 LE or BE, UTF-8 with a byte-order mark, or
 * Windows-1251, and hands text back as UTF-8. Writes keep the file's own encoding, except
 * Windows-1251, which is rewritten as UTF-8. A file it creates is UTF-8 without a mark and with LF
 * line ends.
 */
#include <string>

#include "ini_fixture.h"
#include "platform/text_encoding.h"

namespace relaybird::test {
namespace {

const std::string LangText = "[LANG]\r\nValue=Русский\r\n[WORDS]\r\ncstErrorStr=Ошибка\r\n";

TEST_F(IniFileTest, Utf16FilesReadAndStayUtf16) {
  for (const TTextFileEncoding Encoding : {TTextFileEncoding::Utf16Le, TTextFileEncoding::Utf16Be}) {
    Given(EncodeTextFile(LangText, Encoding));
    EXPECT_EQ(FIni.ReadString("Lang", "value", ""), "Русский");
    EXPECT_EQ(FIni.ReadString("WORDS", "cstErrorStr", ""), "Ошибка");
    FIni.WriteString("WORDS", "cstInformationStr", "Информация");
    // The whole file must equal the expected text in the same encoding, so the appended line is
    // written in that encoding too.
    EXPECT_EQ(Bytes(), EncodeTextFile(LangText + "cstInformationStr=Информация\r\n", Encoding));
  }
}

TEST_F(IniFileTest, Utf8WithBomReadsAndKeepsItsBom) {
  Given("\xEF\xBB\xBF" + LangText);
  EXPECT_EQ(FIni.ReadSections(), (std::vector<std::string>{"LANG", "WORDS"}));
  EXPECT_EQ(FIni.ReadString("LANG", "Value", ""), "Русский");
  FIni.DeleteKey("WORDS", "cstErrorStr");
  EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[LANG]\r\nValue=Русский\r\n[WORDS]\r\n");
}

TEST_F(IniFileTest, Cp1251FilesReadAndAreRewrittenAsUtf8) {
  Given(Utf8ToCp1251(LangText));
  EXPECT_EQ(FIni.ReadString("LANG", "Value", ""), "Русский");
  // Names in a Windows-1251 file still match without regard to case, and the first write converts
  // the whole file to UTF-8, not just the changed line.
  EXPECT_EQ(FIni.ReadString("words", "CSTERRORSTR", ""), "Ошибка");
  FIni.WriteString("WORDS", "cstErrorStr", "Ошибка!");
  EXPECT_EQ(Bytes(), "[LANG]\r\nValue=Русский\r\n[WORDS]\r\ncstErrorStr=Ошибка!\r\n");
}

TEST_F(IniFileTest, ANewFileIsUtf8WithoutBom) {
  FIni.WriteString("Раздел", "Ключ", "Значение");
  EXPECT_EQ(Bytes(), "[Раздел]\nКлюч=Значение\n");
}

// A Windows-1251 value handed in by mistake must not turn a UTF-8 file into
// one that reads as Windows-1251 and garbles every other text in it.
TEST_F(IniFileTest, TextThatIsNotUtf8IsStoredAsUtf8) {
  FIni.WriteString("S", "before", "Ошибка");
  // The Windows-1251 value is converted before it is stored, and the earlier UTF-8 value still
  // reads back unchanged.
  FIni.WriteString("S", "legacy", Utf8ToCp1251("Привет"));
  EXPECT_EQ(Bytes(), "[S]\nbefore=Ошибка\nlegacy=Привет\n");
  EXPECT_EQ(FIni.ReadString("S", "before", ""), "Ошибка");
}

}  // namespace
}  // namespace relaybird::test
