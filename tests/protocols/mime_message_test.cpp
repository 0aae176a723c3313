/*
 * Builds whole messages with BuildMimeMessage and reads them back the way a mail reader would. The
 * checks split the text on CR LF, unfold the header block, decode each RFC 2047 word on its own,
 * and parse address and date headers with GMime. The tests cover encoding and folding of non-ASCII
 * headers, CR LF injection through every text field, when a read-receipt header is added, and how
 * an HTML body is sent.
 */
#include <gmime/gmime.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "gmime_library.h"
#include "mime_message.h"

namespace relaybird::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Splits on CR LF only. The expectation fails the calling test if anything follows the last CR LF,
// so every message must end with one.
std::vector<std::string> Lines(const std::string& Message) {
  std::vector<std::string> Result;
  std::size_t Start = 0;
  for (std::size_t End; (End = Message.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
    Result.push_back(Message.substr(Start, End - Start));
  }
  EXPECT_EQ(Start, Message.size()) << "the last line ends in CR LF";
  return Result;
}

// The header block with its folded lines joined, as a reader sees it.
std::map<std::string, std::string> Headers(const std::string& Message) {
  std::map<std::string, std::string> Fields;
  std::string Last;
  for (const std::string& Line : Lines(Message)) {
    if (Line.empty()) break;
    // A continuation line is appended with its leading whitespace kept, so a folded header reads
    // back as one value.
    if (Line[0] == ' ' || Line[0] == '\t') {
      Fields[Last] += Line;
    } else {
      Last = Line.substr(0, Line.find(':'));
      // The value starts two characters past the colon, which assumes a single space after it.
      Fields[Last] = Line.substr(Line.find(':') + 2);
    }
  }
  return Fields;
}

// Each encoded word on its own, as RFC 2047 requires a reader to be able to
// decode it: a word that cut a character in two fails here.
std::string Decoded(const std::string& Value) {
  const std::string Open = "=?UTF-8?B?";
  std::string Text;
  // Text outside the encoded words is skipped. Each word is decoded and validated alone, so a
  // UTF-8 character split across two words makes the check fail.
  for (std::size_t Start = Value.find(Open); Start != std::string::npos; Start = Value.find(Open, Start)) {
    Start += Open.size();
    const std::size_t End = Value.find("?=", Start);
    gsize Size = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> Bytes(
        g_base64_decode(Value.substr(Start, End - Start).c_str(), &Size), &g_free);
    const std::string Word(reinterpret_cast<const char*>(Bytes.get()), Size);
    EXPECT_TRUE(g_utf8_validate(Word.data(), static_cast<gssize>(Word.size()), nullptr)) << Value;
    Text += Word;
  }
  return Text;
}

// A fixed instant given in Unix seconds, so the Date header can be compared against the same
// number at the end of the test.
const std::chrono::system_clock::time_point Time = std::chrono::system_clock::from_time_t(1765500000);

TEST(MimeMessageTest, HeadersAreEncodedFoldedAndReadBack) {
  // This subject is long enough to need both encoding and folding across several lines.
  const std::string Subject = "Уведомление о списании средств со счёта №42 и о новом тарифе с первого числа";
  const mail::TMailLetter Letter{"notices@relaybird.test",
                                 "Служба «Реле»",
                                 {{"Петров, Пётр", "petrov@example.com"}, {"", "sidorov@example.com"}},
                                 Subject,
                                 "Тело\nписьма",
                                 true};
  const std::string Message = mail::BuildMimeMessage(Letter, Time, "0123abcd@relaybird.test");
  // Takes the text up to and including the CR LF of the last header, leaving out the blank line.
  const std::string Head = Message.substr(0, Message.find("\r\n\r\n") + 2);
  for (const std::string& Line : Lines(Head)) {
    // Each header line must be at most 78 characters and pure ASCII.
    EXPECT_LE(Line.size(), 78u) << Line;
    for (char C : Line) EXPECT_LT(static_cast<unsigned char>(C), 0x80) << Line;
  }
  auto Fields = Headers(Message);
  EXPECT_EQ(Decoded(Fields["Subject"]), Subject);
  EXPECT_EQ(Fields["Message-Id"], "<0123abcd@relaybird.test>");
  EXPECT_EQ(Fields["Disposition-Notification-To"], "notices@relaybird.test");
  EXPECT_EQ(Fields["MIME-Version"], "1.0");
  EXPECT_THAT(Fields["Content-Type"], HasSubstr("text/plain; charset=utf-8"));
  EXPECT_EQ(Fields["Content-Transfer-Encoding"], "base64");

  // GMime must recover the quoted name with its comma intact, and the bare second address as the
  // second entry.
  const mail::TGObject<InternetAddressList> To(internet_address_list_parse(nullptr, Fields["To"].c_str()));
  ASSERT_TRUE(To);
  ASSERT_EQ(internet_address_list_length(To.get()), 2);
  EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(To.get(), 0)), "Петров, Пётр");
  EXPECT_STREQ(internet_address_mailbox_get_addr(
                   INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(To.get(), 1))),
               "sidorov@example.com");
  const mail::TGObject<InternetAddressList> From(internet_address_list_parse(nullptr, Fields["From"].c_str()));
  ASSERT_TRUE(From);
  EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(From.get(), 0)), "Служба «Реле»");

  const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> Date(
      g_mime_utils_header_decode_date(Fields["Date"].c_str()), &g_date_time_unref);
  ASSERT_TRUE(Date);
  EXPECT_EQ(g_date_time_to_unix(Date.get()), 1765500000);
}

TEST(MimeMessageTest, HostileTextsStayInsideTheirHeaders) {
  // Every text field, including the Message-ID, carries CR LF followed by a Bcc line. The body
  // holds six bytes with a NUL, so it is given an explicit length.
  const mail::TMailLetter Letter{"notices@relaybird.test\r\nBcc: a@x.test",
                                 "Name\r\nBcc: b@x.test",
                                 {{"Ivan\nBcc: c@x.test", "ivan@x.test"}},
                                 "Hi\r\nBcc: d@x.test",
                                 std::string("\xFF\xFE\0 end", 6),
                                 false};
  const std::string Message = mail::BuildMimeMessage(Letter, Time, "id\r\nBcc: e@x.test");
  // No line may begin a Bcc header, so none of the injected text can escape its own header.
  for (const std::string& Line : Lines(Message)) EXPECT_THAT(Line, Not(::testing::StartsWith("Bcc")));
  EXPECT_THAT(Message, Not(HasSubstr("Disposition-Notification-To")));
}

// A sender address from a hand-edited settings file may hold anything: the
// header block stays whole, and a receipt goes to the sender alone, or to
// nobody when the sender is no address.
TEST(MimeMessageTest, TheReceiptGoesToTheSenderAlone) {
  // The flag says whether a receipt header is expected: only when the sender reads as one mailbox.
  // A non-UTF-8 byte in the local part still counts as one mailbox.
  const std::pair<std::string, bool> Cases[] = {
      {"notices@relaybird.test", true},
      {"notices@relaybird.test\r\nBcc: victim@x.test", false},
      {"notices@relaybird.test>, <victim@x.test", false},
      {"notices@relaybird.test, victim@x.test", false},
      {"Team: notices@relaybird.test, victim@x.test;", false},
      {"notices\xFF@relaybird.test", true},
      {"notices@", false},
      {"", false},
  };
  for (const auto& [Sender, Receipt] : Cases) {
    const mail::TMailLetter Letter{Sender, "", {{"", "ivan@x.test"}}, "Hi", "Body", true};
    auto Fields = Headers(mail::BuildMimeMessage(Letter, Time, "id@relaybird.test"));
    // An intact MIME-Version shows that the header block was not cut short by injected text.
    EXPECT_EQ(Fields["MIME-Version"], "1.0") << Sender;
    const mail::TGObject<InternetAddressList> From(internet_address_list_parse(nullptr, Fields["From"].c_str()));
    if (From) {
      // No address reads as no list at all; one never reads as several or as a group.
      EXPECT_LE(internet_address_list_length(From.get()), 1) << Sender;
      for (int I = 0; I < internet_address_list_length(From.get()); ++I) {
        EXPECT_TRUE(INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(From.get(), I))) << Sender;
      }
    }
    // The receipt header is present exactly when expected, and then it must equal the From header.
    ASSERT_EQ(Fields.count("Disposition-Notification-To"), Receipt ? 1u : 0u) << Sender;
    if (!Receipt) continue;
    EXPECT_THAT(Fields["From"], ::testing::StartsWith("notices")) << Sender;
    EXPECT_EQ(Fields["Disposition-Notification-To"], Fields["From"]) << Sender;
  }
}

TEST(MimeMessageTest, HtmlBodyGoesAsHtmlWithCrLfLines) {
  const std::string Body = "<p>Платёж\nпринят</p>";
  // The last flag is false, so no receipt is asked for; the content type comes from the body's
  // markup.
  const std::string Message = mail::BuildMimeMessage({"s@x.test", "", {{"", "r@x.test"}}, "S", Body, false},
                                                     Time, "1@x.test");
  EXPECT_THAT(Headers(Message)["Content-Type"], HasSubstr("text/html; charset=utf-8"));
  // Skips the blank line that separates the headers from the body.
  const std::string Encoded = Message.substr(Message.find("\r\n\r\n") + 4);
  gsize Size = 0;
  std::string Joined;
  // The base64 body is folded into lines, so they are joined before decoding. The LF in the body
  // must come back as CR LF.
  for (const std::string& Line : Lines(Encoded)) Joined += Line;
  const std::unique_ptr<guchar, decltype(&g_free)> Bytes(g_base64_decode(Joined.c_str(), &Size), &g_free);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes.get()), Size), "<p>Платёж\r\nпринят</p>");
}

}  // namespace
}  // namespace relaybird::test
