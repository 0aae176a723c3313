/*
 * Checks the mail address parser against header fields like those seen in real mail. Each field
 * yields the mailboxes it contains, each as a display name and an address, plus the refused pieces
 * as text. ParseAddressList gives an empty result for an empty field. SplitAddresses throws
 * EInvalidAddress when no mailbox comes out, and also for the overlong inputs tested here.
 * ValidAddress, AsciiAddress and GroupAddresses are each checked against a table of cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "address_list.h"
#include "catalogue_environment.h"
#include "mail_address.h"
#include "relaybird/catalogue.h"
#include "relaybird/text_format.h"

namespace relaybird::test {
namespace {

using mail::TMailbox;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// gtest takes ownership of the environment and sets it up before any test runs, so catalogue texts
// such as cstMailInvalidUserAdr are ready; the pointer is kept only so the call runs at static
// initialization.
const auto* const CatalogueEnvironment = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

// Mailboxes are expected in order as {display name, address}; Rejected holds each refused piece as
// text, with a control character shown as a space and invalid bytes or a zero byte as U+FFFD.
struct TFieldCase {
  const char* Title;
  std::string Field;
  std::vector<TMailbox> Mailboxes;
  std::vector<std::string> Rejected;
};

TEST(AddressListTest, RealWorldFields) {
  const TFieldCase Cases[] = {
      {"name without quotes", "Иванов Иван <ivanov@example.com>", {{"Иванов Иван", "ivanov@example.com"}}, {}},
      {"quoted comma, then a semicolon",
       "\"Петров, Пётр\" <petrov@example.com>; sidorov@example.com",
       {{"Петров, Пётр", "petrov@example.com"}, {"", "sidorov@example.com"}},
       {}},
      {"both separators, a trailing one",
       "a@example.test; b@example.test,c@example.test;",
       {{"", "a@example.test"}, {"", "b@example.test"}, {"", "c@example.test"}},
       {}},
      {"separators inside quotes and comments",
       "\"Smith; John\" <john@x.test>, (note; with, separators) jane@x.test",
       {{"Smith; John", "john@x.test"}, {"", "jane@x.test"}},
       {}},
      {"comment as the name", "ivan@x.test (Иван Иванов)", {{"Иван Иванов", "ivan@x.test"}}, {}},
      {"escaped quotes", "\"O'Brien \\\"Bob\\\"\" <bob@x.test>", {{"O'Brien \"Bob\"", "bob@x.test"}}, {}},
      {"group flattened",
       "Team: a@x.test, b@x.test;, c@x.test",
       {{"", "a@x.test"}, {"", "b@x.test"}, {"", "c@x.test"}},
       {}},
      {"encoded word", "=?UTF-8?B?0JjQstCw0L0=?= <a@x.test>", {{"Иван", "a@x.test"}}, {}},
      {"angle brackets only", "  <a@x.test>  ", {{"", "a@x.test"}}, {}},
      {"international domain", "Пётр <user@пример.рф>", {{"Пётр", "user@xn--e1afmkfd.xn--p1ai"}}, {}},
      {"ASCII form kept", "user@xn--e1afmkfd.xn--p1ai", {{"", "user@xn--e1afmkfd.xn--p1ai"}}, {}},
      {"name folded over lines", "Ivan\r\n Petrov <ivan@x.test>", {{"Ivan Petrov", "ivan@x.test"}}, {}},
      {"bare line break in the name", "Ivan\nPetrov <ivan@x.test>", {{"Ivan Petrov", "ivan@x.test"}}, {}},
      {"line break adds no recipient",
       "Ivan\r\nBcc: victim@x.test <ivan@x.test>",
       {{"victim@x.test", "ivan@x.test"}},
       {}},
      {"control character", "a\x01" "b@x.test, c@x.test", {{"", "c@x.test"}}, {"a b@x.test"}},
      {"controls in an encoded name",
       "=?UTF-8?B?SXZhbgtQZXRyb3Yb?= <ivan@x.test>",
       {{"Ivan Petrov", "ivan@x.test"}},
       {}},
      {"zero byte", std::string("a@x.test\0, c@x.test", 19), {{"", "c@x.test"}}, {"a@x.test\xEF\xBF\xBD"}},
      {"no address", "not an address", {}, {"not an address"}},
      {"one bad among good", "a@x.test; a@@x.test; b@x.test", {{"", "a@x.test"}, {"", "b@x.test"}}, {"a@@x.test"}},
      {"malformed", "@x.test, a@, a@x..test, a@-x.test", {}, {"@x.test", "a@", "a@x..test", "a@-x.test"}},
      {"comment never closed", "a@x.test, b@[127.0.0.1] (note", {{"", "a@x.test"}}, {"b@[127.0.0.1] (note"}},
      {"quoted local part and address literal refused",
       "\"quoted local\"@x.test, a@[127.0.0.1]",
       {},
       {"\"quoted local\"@x.test", "a@[127.0.0.1]"}},
      {"bytes that are not UTF-8 in the address", "a@ex\xFF.test", {}, {"a@ex\xEF\xBF\xBD.test"}},
      {"empty", "", {}, {}},
      {"only separators and blanks", " ; ,\t, ", {}, {}},
  };
  // EXPECT rather than ASSERT, so every case runs even after one fails; the Title names the
  // failing case.
  for (const TFieldCase& Case : Cases) {
    const mail::TAddressList List = mail::ParseAddressList(Case.Field);
    EXPECT_EQ(List.Mailboxes, Case.Mailboxes) << Case.Title;
    EXPECT_EQ(List.Rejected, Case.Rejected) << Case.Title;
  }
}

// A field of many short addresses must split in full, but a single overlong address or long runs
// of '<' or '"' must throw rather than yield anything.
TEST(AddressListTest, LongFields) {
  std::string Field;
  std::vector<std::string> Expected;
  for (int I = 0; Field.size() < 2000; ++I) {
    Expected.push_back("reader" + std::to_string(I) + "@example.test");
    Field += "Reader " + std::to_string(I) + " <" + Expected.back() + ">, ";
  }
  EXPECT_EQ(mail::BareAddresses(mail::SplitAddresses(Field).Mailboxes), Expected);

  // 1990 'a' plus "@x.test" makes one 1997-byte address.
  const std::string Junk(1990, 'a');
  EXPECT_THROW(mail::SplitAddresses(Junk + "@x.test"), mail::EInvalidAddress);
  EXPECT_THROW(mail::SplitAddresses(std::string(2000, '<')), mail::EInvalidAddress);
  EXPECT_THROW(mail::SplitAddresses(std::string(2000, '"')), mail::EInvalidAddress);
}

// With no mailbox the error text is the catalogue's message and holds no line break, even when the
// field had "\r\n". Once at least one mailbox is found, leftovers only go to Rejected.
TEST(AddressListTest, AFieldWithoutMailboxRaisesTheCatalogueText) {
  // The text before the catalogue entry's "%s" placeholder; without one, find gives npos and the
  // whole text is taken.
  const std::string Prefix = cstMailInvalidUserAdr.substr(0, cstMailInvalidUserAdr.find("%s"));
  for (const std::string Field : {"", "not an address", "a\r\nb\x01"}) {
    try {
      mail::SplitAddresses(Field);
      ADD_FAILURE() << Field;
    } catch (const mail::EInvalidAddress& Error) {
      EXPECT_THAT(Error.what(), StartsWith(Prefix));
      EXPECT_THAT(std::string(Error.what()), ::testing::Not(HasSubstr("\n")));
    }
  }
  EXPECT_EQ(mail::SplitAddresses("x <a@x.test>; junk").Rejected, std::vector<std::string>{"junk"});
}

// The check the settings page and the parser share; a byte it lets through
// reaches the SMTP command and the headers as it is.
TEST(AddressListTest, AddressCheck) {
  // Strings with a zero byte need their length given, since the literal would otherwise stop at
  // the zero; a zero at the start, the end or inside the domain must all fail.
  const std::pair<std::string, bool> Cases[] = {
      {"a.b-c+d@x.test", true},
      {"o'brien!#$%&*/=?^_`{|}~@x.test", true},
      {"user@пример.рф", true},
      {std::string("a\0b@x.test", 10), false},
      {std::string("ab@x.test\0", 10), false},
      {std::string("ab@x\0.test", 10), false},
      {"a\x01" "b@x.test", false},
      {"a b@x.test", false},
      {"a\r\nb@x.test", false},
      {"a<b@x.test", false},
      {"a,b@x.test", false},
      {"a;b@x.test", false},
      {".a@x.test", false},
      {"a..b@x.test", false},
      {"a@x_y.test", false},
      {"a@@x.test", false},
      {"", false},
  };
  for (const auto& [Address, Valid] : Cases) EXPECT_EQ(mail::ValidAddress(Address), Valid) << Address;
}

// The domain is converted and the local part is kept, even non-ASCII. An address with a zero byte
// gives an empty string rather than a converted form of either half.
TEST(AddressListTest, AsciiForm) {
  const std::pair<std::string, std::string> Cases[] = {
      {"user@x.test", "user@x.test"},
      {"user@пример.рф", "user@xn--e1afmkfd.xn--p1ai"},
      {"пётр@пример.рф", "пётр@xn--e1afmkfd.xn--p1ai"},
      {std::string("user@пример.рф\0evil.test", 32), ""},
      {std::string("user@x.test\0пример.рф", 29), ""},
  };
  for (const auto& [Address, Ascii] : Cases) EXPECT_EQ(mail::AsciiAddress(Address), Ascii) << Address;
}

// Five addresses in groups of 2 give {1,2}, {3,4} and {5}, so the last group holds only "5@x"; a
// size of 0 puts each address in a group of its own.
TEST(AddressListTest, GroupsOfAtMostMost) {
  const std::vector<TMailbox> Five = {{"", "1@x"}, {"", "2@x"}, {"", "3@x"}, {"", "4@x"}, {"", "5@x"}};
  const auto Groups = mail::GroupAddresses(Five, 2);
  ASSERT_EQ(Groups.size(), 3u);
  EXPECT_THAT(mail::BareAddresses(Groups[2]), ElementsAre("5@x"));
  EXPECT_EQ(mail::GroupAddresses(Five, 0).size(), 5u);
}

}  // namespace
}  // namespace relaybird::test
