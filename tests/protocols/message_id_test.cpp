/*
 * Checks the Message-ID helpers. NoticeMessageId turns a notice identifier, a number, a sender and
 * a key into 32 hex digits at the sender's domain. MessageIdKey reads the 64-digit key from the
 * [MAIL] section of a settings file, or makes and stores one if the key is absent. A stored value
 * that is not a key is refused with an exception and left untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "message_id.h"
#include "relaybird/ini_file.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::HasSubstr;

const std::string Key(64, 'a');
// A 32-character hex identifier, like the notice ids the host hands over.
const std::string Guid = "6F9619FF8B86D011B42D00C04FC964FF";

TEST(MessageIdTest, OneNoticeOneIdThatNamesNothing) {
  const std::string Id = mail::NoticeMessageId(Guid, 1, "notices@relaybird.test", Key);
  EXPECT_THAT(Id, MatchesRegex("[0-9a-f]{32}@relaybird\\.test"));
  EXPECT_EQ(mail::NoticeMessageId(Guid, 1, "other@relaybird.test", Key), Id);
  // The id must not reveal the notice identifier, and here not even its first eight characters
  // appear.
  EXPECT_THAT(Id, Not(HasSubstr(Guid.substr(0, 8))));
  const std::string Left = Id.substr(0, 32);
  for (const std::string& Other : {mail::NoticeMessageId(Guid, 0, "notices@relaybird.test", Key),
                                   mail::NoticeMessageId(Guid + "0", 1, "notices@relaybird.test", Key),
                                   mail::NoticeMessageId(Guid, 1, "notices@relaybird.test", std::string(64, 'b'))}) {
    EXPECT_NE(Other.substr(0, 32), Left);
  }
}

TEST(MessageIdTest, DomainOfTheSender) {
  EXPECT_THAT(mail::NoticeMessageId(Guid, 0, "Notices@пример.рф", Key), MatchesRegex(".*@xn--e1afmkfd\\.xn--p1ai"));
  // A sender that is empty, has no domain, holds a space or carries CR LF falls back to localhost.
  for (const std::string Sender : {"", "no-domain", "bad@exa mple", "a@b>\r\n"}) {
    EXPECT_THAT(mail::NoticeMessageId(Guid, 0, Sender, Key), MatchesRegex("[0-9a-f]{32}@localhost")) << Sender;
  }
}

TEST(MessageIdTest, LettersWithoutIdNeverShareOne) {
  // With no identifier, two calls with equal arguments still give different ids.
  EXPECT_NE(mail::NoticeMessageId("", 0, "n@x.test", Key), mail::NoticeMessageId("", 0, "n@x.test", Key));
}

TEST(MessageIdTest, TheKeyIsMadeOnceAndKept) {
  TTempDir Dir;
  const std::string Fresh = Dir.Path() + "fresh.ini";
  const std::string Made = mail::MessageIdKey(Fresh);
  EXPECT_THAT(Made, MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(TIniFile(Fresh).ReadString("MAIL", "MessageIdKey", ""), Made);
  EXPECT_EQ(mail::MessageIdKey(Fresh), Made);

  const std::string Stored = Dir.Path() + "stored.ini";
  TIniFile(Stored).WriteString("MAIL", "MessageIdKey", Key);
  EXPECT_EQ(mail::MessageIdKey(Stored), Key);

  // Each fresh file gets its own newly made key.
  EXPECT_NE(Made, mail::MessageIdKey(Dir.Path() + "other.ini"));
}

TEST(MessageIdTest, AKeyCopiedInUpperCaseMakesTheSameIds) {
  TTempDir Dir;
  const std::string Upper = Dir.Path() + "upper.ini";
  std::string Mixed = Key;
  // Upper-casing every even position gives a mixed-case key, which is returned in lower case while
  // the file keeps its spelling.
  for (std::size_t I = 0; I < Mixed.size(); I += 2) Mixed[I] = 'A';
  TIniFile(Upper).WriteString("MAIL", "MessageIdKey", Mixed);
  std::string Lower = Mixed;
  for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  EXPECT_EQ(mail::MessageIdKey(Upper), Lower);
  EXPECT_EQ(TIniFile(Upper).ReadString("MAIL", "MessageIdKey", ""), Mixed);
}

TEST(MessageIdTest, AStoredKeyThatIsNoKeyIsRefusedAndLeftAsItIs) {
  TTempDir Dir;
  // The cases are too short, the right length with one non-hex digit, and one digit too many.
  for (const std::string& Broken : {std::string("short"), Key.substr(1) + "g", Key + "0"}) {
    SCOPED_TRACE(Broken);
    // The lengths 5, 64 and 65 give each case its own file.
    const std::string File = Dir.Path() + "broken" + std::to_string(Broken.size()) + ".ini";
    TIniFile(File).WriteString("MAIL", "MessageIdKey", Broken);
    try {
      mail::MessageIdKey(File);
      ADD_FAILURE() << "no refusal";
    } catch (const mail::EBadMessageIdKey& Error) {
      EXPECT_THAT(Error.what(), HasSubstr("is not 64 hexadecimal digits; it is left as it is"));
      EXPECT_THAT(Error.what(), HasSubstr(File));
    }
    EXPECT_EQ(TIniFile(File).ReadString("MAIL", "MessageIdKey", ""), Broken);
  }
}

}  // namespace
}  // namespace relaybird::test
