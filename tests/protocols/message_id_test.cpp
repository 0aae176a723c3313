#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "message_id.h"
#include "relaybird/ini_file.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::HasSubstr;

const std::string Key(64, 'a');
const std::string Guid = "6F9619FF8B86D011B42D00C04FC964FF";

TEST(MessageIdTest, OneNoticeOneIdThatNamesNothing) {
  const std::string Id = mail::NoticeMessageId(Guid, 1, "notices@relaybird.test", Key);
  EXPECT_THAT(Id, MatchesRegex("[0-9a-f]{32}@relaybird\\.test"));
  EXPECT_EQ(mail::NoticeMessageId(Guid, 1, "other@relaybird.test", Key), Id);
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
  for (const std::string Sender : {"", "no-domain", "bad@exa mple", "a@b>\r\n"}) {
    EXPECT_THAT(mail::NoticeMessageId(Guid, 0, Sender, Key), MatchesRegex("[0-9a-f]{32}@localhost")) << Sender;
  }
}

TEST(MessageIdTest, LettersWithoutIdNeverShareOne) {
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

  const std::string Broken = Dir.Path() + "broken.ini";
  TIniFile(Broken).WriteString("MAIL", "MessageIdKey", "short");
  EXPECT_NE(mail::MessageIdKey(Broken), "short");
  EXPECT_THAT(TIniFile(Broken).ReadString("MAIL", "MessageIdKey", ""), MatchesRegex("[0-9a-f]{64}"));

  EXPECT_NE(Made, mail::MessageIdKey(Dir.Path() + "other.ini"));
}

}  // namespace
}  // namespace relaybird::test
