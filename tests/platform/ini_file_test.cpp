/*
 * Tests TIniFile's line-level editing against exact file bytes. It covers where new keys and
 * sections go and which line end they take, and how sections and keys are removed. It also covers
 * case-blind name matching, repeated keys and sections, and how values are trimmed, unquoted, cut
 * and converted. Each test sets the file through Given, runs reads or writes, and compares Bytes()
 * with the expected text. Comments, blank lines and unrelated lines survive every rewrite.
 */
#include <string>
#include <vector>

#include "ini_fixture.h"
#include "platform/exe_path.h"

namespace relaybird::test {
namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;
using TNames = std::vector<std::string>;

// Rewriting an existing key changes it in place, and keys of a new section follow its header in
// the order written; booleans are stored as 1 and 0.
TEST_F(IniFileTest, WritesBuildTheFileLineByLine) {
  FIni.WriteString("Service", "TimeoutConnect", "1");
  FIni.WriteString("Service", "WinAccount", "host\\user");
  FIni.WriteInteger("Connection", "Item_0", -5);
  FIni.WriteBool("Protocols", "MAIL", true);
  FIni.WriteBool("Protocols", "SMS", false);
  FIni.WriteString("Service", "TimeoutConnect", "3");
  FIni.WriteString("Service", "AccessLogPath", "/opt/rb/Log/");
  FIni.WriteString("Service", "Empty", "");
  EXPECT_EQ(Bytes(),
            "[Service]\n"
            "TimeoutConnect=3\n"
            "WinAccount=host\\user\n"
            "AccessLogPath=/opt/rb/Log/\n"
            "Empty=\n"
            "[Connection]\n"
            "Item_0=-5\n"
            "[Protocols]\n"
            "MAIL=1\n"
            "SMS=0\n");
  // An empty stored value is returned as is and does not fall back to the default.
  EXPECT_EQ(FIni.ReadString("Service", "Empty", "default"), "");
}

TEST_F(IniFileTest, NewKeyGoesAfterTheLastEntryOfItsSection) {
  // The new key follows the section's last key line, ahead of any blank or comment lines before
  // the next header. An empty section gets it straight after its header, and a final line without
  // an end is given one first.
  Given("[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n");
  FIni.WriteString("a", "z", "3");
  EXPECT_EQ(Bytes(), "[A]\r\nx=1\r\nz=3\r\n\r\n; about B\r\n[B]\r\ny=2\r\n");

  Given("[A]\r\n; nothing yet\r\n[B]\r\n");
  FIni.WriteString("A", "z", "3");
  EXPECT_EQ(Bytes(), "[A]\r\nz=3\r\n; nothing yet\r\n[B]\r\n");

  Given("[A]\nx=1");
  FIni.WriteString("A", "z", "3");
  EXPECT_EQ(Bytes(), "[A]\nx=1\nz=3\n");
}

TEST_F(IniFileTest, NewSectionGoesAtTheEndOfTheFile) {
  Given("; settings\n[A]\nx=1");
  FIni.WriteString("New", "k", "v");
  EXPECT_EQ(Bytes(), "; settings\n[A]\nx=1\n[New]\nk=v\n");

  Given("[A]\rx=1\r");
  FIni.WriteString("New", "k", "v");
  // With bare CR line ends, the new section's lines also end in CR.
  EXPECT_EQ(Bytes(), "[A]\rx=1\r[New]\rk=v\r");
}

// An administrator's tools (sed, grep) must find the program's own lines as
// they find theirs: a rewrite ends its new lines as the file's first line
// ends, whatever a later line does.
TEST_F(IniFileTest, NewLinesEndAsTheFileAlreadyEndsItsLines) {
  struct TCase {
    const char* Why;
    std::string Before, After;
  };
  const TCase Cases[] = {
      {"made on Linux", "[Service]\nTimeoutDelay=2\n", "[Service]\nTimeoutDelay=2\nTempDir=/t\n[Protocols]\nMAIL=1\n"},
      {"carried from Windows", "[Service]\r\nTimeoutDelay=2\r\n",
       "[Service]\r\nTimeoutDelay=2\r\nTempDir=/t\r\n[Protocols]\r\nMAIL=1\r\n"},
      {"LF first, one CR LF later", "[Service]\nTimeoutDelay=2\r\n",
       "[Service]\nTimeoutDelay=2\r\nTempDir=/t\n[Protocols]\nMAIL=1\n"},
      {"one line without an end", "[Service]", "[Service]\nTempDir=/t\n[Protocols]\nMAIL=1\n"},
      {"empty", "", "[Service]\nTempDir=/t\n[Protocols]\nMAIL=1\n"},
  };
  // The last two cases show that a file whose only line has no end, and an empty file, both get
  // LF.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    Given(Case.Before);
    FIni.WriteString("Service", "TempDir", "/t");
    FIni.WriteBool("Protocols", "MAIL", true);
    EXPECT_EQ(Bytes(), Case.After);
  }
}

TEST_F(IniFileTest, EraseSectionRemovesItsHeaderAndLinesUpToTheNextSection) {
  const std::string Original = "[Keep]\r\na=1\r\n[Connection]\r\nItem_0=x\r\n; old\r\n\r\n[Tail]\r\nb=2\r\n";
  Given(Original);
  // The section name matches regardless of case, and the erased range takes comments and blank
  // lines up to the next header; erasing a missing section leaves the bytes untouched.
  FIni.EraseSection("CONNECTION");
  EXPECT_EQ(Bytes(), "[Keep]\r\na=1\r\n[Tail]\r\nb=2\r\n");
  FIni.EraseSection("Tail");
  EXPECT_EQ(Bytes(), "[Keep]\r\na=1\r\n");
  FIni.EraseSection("Missing");
  EXPECT_EQ(Bytes(), "[Keep]\r\na=1\r\n");

  // A repeated section would come back into view if only the first went.
  Given("[S]\r\na=1\r\n[T]\r\n[s]\r\nb=2\r\n");
  // Both [S] and [s] go, leaving only [T].
  FIni.EraseSection("S");
  EXPECT_EQ(Bytes(), "[T]\r\n");
  EXPECT_FALSE(FIni.SectionExists("S"));
}

TEST_F(IniFileTest, DeleteKeyRemovesOnlyThatEntry) {
  Given("[Database]\r\nOraHome=0\r\n; c\r\nOraServer=ORCL\r\n[Other]\r\nOraServer=x\r\n");
  // Only the key inside the named section is removed, so [Other] keeps its OraServer; deleting a
  // missing key or deleting from a missing section changes nothing.
  FIni.DeleteKey("database", "ORASERVER");
  EXPECT_EQ(Bytes(), "[Database]\r\nOraHome=0\r\n; c\r\n[Other]\r\nOraServer=x\r\n");
  EXPECT_EQ(FIni.ReadString("Database", "OraServer", "none"), "none");
  FIni.DeleteKey("Database", "Missing");
  FIni.DeleteKey("Missing", "OraHome");
  EXPECT_EQ(Bytes(), "[Database]\r\nOraHome=0\r\n; c\r\n[Other]\r\nOraServer=x\r\n");
}

TEST_F(IniFileTest, DeletingOnAMissingFileCreatesNothing) {
  // With no file there is nothing to delete, and no empty file may appear.
  FIni.DeleteKey("A", "b");
  FIni.EraseSection("A");
  EXPECT_FALSE(FileExists(FFileName));
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCase) {
  // Case is ignored for Cyrillic names too, and a write replaces the value while keeping the
  // file's own spelling of section and key.
  Given("[SeRvIcE]\r\nTimeOut=5\r\n[Раздел]\r\nКлюч=значение\r\n");
  EXPECT_EQ(FIni.ReadString("service", "TIMEOUT", ""), "5");
  EXPECT_EQ(FIni.ReadString("РАЗДЕЛ", "ключ", ""), "значение");
  EXPECT_TRUE(FIni.SectionExists("SERVICE"));
  EXPECT_TRUE(FIni.ValueExists("раздел", "КЛЮЧ"));
  EXPECT_FALSE(FIni.ValueExists("Service", "Ключ"));

  FIni.WriteString("SERVICE", "timeout", "7");
  FIni.WriteString("раздел", "КЛЮЧ", "новое");
  EXPECT_EQ(Bytes(), "[SeRvIcE]\r\nTimeOut=7\r\n[Раздел]\r\nКлюч=новое\r\n");
}

TEST_F(IniFileTest, ARepeatedKeyAnswersWithItsFirstOccurrence) {
  // Reads and writes see only the first occurrence of a key, in any case, and only the first copy
  // of a section. DeleteKey, however, removes every k from every [S].
  Given("[S]\r\nk=first\r\nother=o\r\nK=second\r\n[s]\r\nk=third\r\n");
  EXPECT_EQ(FIni.ReadString("S", "k", ""), "first");
  EXPECT_EQ(FIni.ReadSection("S"), (TNames{"k", "other"}));
  EXPECT_EQ(FIni.ReadSectionValues("S"), (TPairs{{"k", "first"}, {"other", "o"}}));
  EXPECT_EQ(FIni.ReadSections(), (TNames{"S"}));

  FIni.WriteString("S", "k", "changed");
  EXPECT_EQ(Bytes(), "[S]\r\nk=changed\r\nother=o\r\nK=second\r\n[s]\r\nk=third\r\n");
  FIni.DeleteKey("S", "k");
  EXPECT_EQ(Bytes(), "[S]\r\nother=o\r\n[s]\r\n");
}

// Blanks and tabs around keys and values are dropped. One pair of matching quotes is removed and
// keeps the blanks inside it, while mismatched or lone quotes stay. Only the first '=' splits key
// from value, and names passed in are trimmed too.
TEST_F(IniFileTest, ReadsTrimBlanksAndOnePairOfMatchingQuotes) {
  Given(
      "[V]\r\n"
      "plain=  spaced value \t\r\n"
      "  blanks around key   =x\r\n"
      "double=\"  keeps inner blanks \"\r\n"
      "single=' x '\r\n"
      "mixed=\"x'\r\n"
      "lone=\"\r\n"
      "empty=\"\"\r\n"
      "inner=\"a\"b\"\r\n"
      "equals=a=b\r\n");
  const TPairs Expected = {
      {"plain", "spaced value"}, {"blanks around key", "x"}, {"double", "  keeps inner blanks "},
      {"single", " x "},         {"mixed", "\"x'"},          {"lone", "\""},
      {"empty", ""},             {"inner", "a\"b"},          {"equals", "a=b"},
  };
  EXPECT_EQ(FIni.ReadSectionValues("V"), Expected);
  for (const auto& [Key, Value] : Expected) EXPECT_EQ(FIni.ReadString("V", Key, "?"), Value) << Key;
  EXPECT_EQ(FIni.ReadString(" V ", " plain ", "?"), "spaced value");
}

TEST_F(IniFileTest, CommentsAndLinesWithoutEqualsAreIgnoredAndKept) {
  // Lines before any section, ';' comments, lines without '=' and lines with an empty key are
  // invisible to reads but survive a rewrite byte for byte.
  const std::string Original =
      "orphan=before any section\r\n"
      "[S]\r\n"
      "; k=commented\r\n"
      "just text\r\n"
      "=no key\r\n"
      "k=real\r\n";
  Given(Original);
  EXPECT_EQ(FIni.ReadSection("S"), (TNames{"k"}));
  EXPECT_EQ(FIni.ReadString("S", "k", ""), "real");
  EXPECT_EQ(FIni.ReadSections(), (TNames{"S"}));
  FIni.WriteString("S", "n", "1");
  EXPECT_EQ(Bytes(), Original + "n=1\r\n");
}

TEST_F(IniFileTest, ReadsAreCutAt2047Characters) {
  // 3000 two-byte letters are stored whole but read back as the first 2047 letters, 4094 bytes; a
  // value of exactly 2047 letters reads back unchanged.
  std::string Long;
  for (int i = 0; i < 3000; ++i) Long += "ж";
  FIni.WriteString("S", "long", Long);
  FIni.WriteString("S", "exact", Long.substr(0, 2047 * 2));
  EXPECT_EQ(FIni.ReadString("S", "long", ""), Long.substr(0, 2047 * 2));
  EXPECT_EQ(FIni.ReadString("S", "exact", ""), Long.substr(0, 2047 * 2));
  EXPECT_NE(Bytes().find(Long), std::string::npos);
}

TEST_F(IniFileTest, NumbersAndBooleansFallBackToTheirDefaults) {
  // ReadInteger accepts a signed decimal with surrounding blanks, while trailing text, hex and
  // empty values give the default. ReadBool treats any nonzero integer as true and falls back to
  // the default for non-numbers.
  Given("[N]\r\nint= 12 \r\nneg=-3\r\nbad=12a\r\nhex=0x10\r\nempty=\r\nzero=0\r\ntwo=2\r\nyes=yes\r\n");
  const std::vector<std::pair<std::string, int>> Integers = {
      {"int", 12}, {"neg", -3}, {"bad", 99}, {"hex", 99}, {"empty", 99}, {"missing", 99}};
  for (const auto& [Key, Value] : Integers) EXPECT_EQ(FIni.ReadInteger("N", Key, 99), Value) << Key;
  EXPECT_FALSE(FIni.ReadBool("N", "zero", true));
  EXPECT_TRUE(FIni.ReadBool("N", "two", false));
  EXPECT_TRUE(FIni.ReadBool("N", "neg", false));
  EXPECT_TRUE(FIni.ReadBool("N", "yes", true));
  EXPECT_FALSE(FIni.ReadBool("N", "yes", false));
  EXPECT_TRUE(FIni.ReadBool("N", "missing", true));
}

TEST_F(IniFileTest, MissingOrUnreadableFilesReadAsEmpty) {
  EXPECT_EQ(FIni.ReadString("S", "k", "default"), "default");
  EXPECT_TRUE(FIni.ReadSection("S").empty());
  EXPECT_TRUE(FIni.ReadSections().empty());
  EXPECT_FALSE(FIni.SectionExists("S"));

  // A directory in the file's place also reads as empty instead of failing.
  const TIniFile Directory(FTemp.Path());
  EXPECT_EQ(Directory.ReadString("S", "k", "default"), "default");
  EXPECT_TRUE(Directory.ReadSectionValues("S").empty());
}

TEST_F(IniFileTest, AnEmptySectionExistsButHasNoKeys) {
  // A header with no keys still counts as a section and is listed.
  Given("[Empty]\r\n[Full]\r\na=1\r\n");
  EXPECT_TRUE(FIni.SectionExists("empty"));
  EXPECT_TRUE(FIni.ReadSection("Empty").empty());
  EXPECT_EQ(FIni.ReadSections(), (TNames{"Empty", "Full"}));
}

}  // namespace
}  // namespace relaybird::test
