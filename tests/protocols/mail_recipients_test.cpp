/*
 * Drives the e-mail module through the shared mail fixture: letters are dispatched, then the test
 * checks the relay's received headers, the ids the host is told failed, and the log. Together the
 * tests cover how recipient fields are split and shown, which bad fields fail a letter, and what
 * repeated loads keep.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "mail_fixture.h"
#include "relaybird/catalogue.h"
#include "relaybird/text_format.h"

namespace relaybird::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// True when any line of the process's memory map contains Part, so a test can tell whether a
// shared library is still loaded; also false when the map cannot be read, since getline then fails
// at once.
bool Mapped(const std::string& Part) {
  std::ifstream Maps("/proc/self/maps");
  for (std::string Line; std::getline(Maps, Line);)
    if (Line.find(Part) != std::string::npos) return true;
  return false;
}

TEST_F(TMailModuleTest, RecipientsArriveAtTheirMailboxesWithTheirNames) {
  LoadModule();
  // N2 holds two addresses split by a semicolon, and N3 a display name broken by CR LF with a
  // domain outside ASCII.
  Dispatch({{"N1", "Иванов Иван <ivanov@example.test>"},
            {"N2", "\"Петров, Пётр\" <petrov@example.test>; sidorov@example.test"},
            {"N3", "Ivan\r\nPetrov <ivan@пример.рф>"}});
  const auto Mails = Peer.Received();
  ASSERT_EQ(Mails.size(), 3u);
  EXPECT_EQ(Mails[0].Header("rcpt_to"), "ivanov@example.test");
  EXPECT_EQ(Mails[0].Header("to"), "Иванов Иван <ivanov@example.test>");
  EXPECT_EQ(Mails[1].Header("rcpt_to"), "petrov@example.test,sidorov@example.test");
  EXPECT_EQ(Mails[1].Header("to"), "\"Петров, Пётр\" <petrov@example.test>, sidorov@example.test");
  // The non-ASCII domain reaches the relay in its ASCII form in both the envelope and the To
  // header.
  EXPECT_EQ(Mails[2].Header("rcpt_to"), "ivan@xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(Mails[2].Header("to"), "Ivan Petrov <ivan@xn--e1afmkfd.xn--p1ai>");
  EXPECT_TRUE(Failed().empty());
}

TEST_F(TMailModuleTest, BadRecipientFieldsFailWithOneLineEach) {
  LoadModule();
  // The host's table holds at most 100 characters of a field; longer ones
  // are the address list's own test.
  const std::string Long(100, 'x');
  // E4 keeps one good address beside a lone DEL, so it is delivered to that address and not
  // failed, unlike E1 to E3.
  Dispatch({{"E1", ""},
            {"E2", Long},
            {"E3", "a\x01" "b@example.test"},
            {"E4", "fine@example.test, \x7F"},
            {"OK", "ok@example.test"}});
  std::set<std::string> Ids;
  for (const auto& [Id, Count] : Failed()) Ids.insert(Id);
  EXPECT_EQ(Ids, (std::set<std::string>{"E1", "E2", "E3"}));
  std::vector<std::string> Recipients;
  for (const TReceivedMail& Mail : Peer.Received()) Recipients.push_back(Mail.Header("rcpt_to"));
  EXPECT_EQ(Recipients, (std::vector<std::string>{"fine@example.test", "ok@example.test"}));
  const std::string Log = LogText();
  EXPECT_THAT(Log, HasSubstr(Format(cstMailInvalidUserAdr, "") + "\r\n"));
  EXPECT_THAT(Log, HasSubstr(Format(cstMailInvalidUserAdr, Long)));
  EXPECT_THAT(Log, HasSubstr(Format(cstMailInvalidUserAdr, "a b@example.test")));
  EXPECT_THAT(Log, Not(HasSubstr("\x01")));
}

TEST_F(TMailModuleTest, EachLoadSendsAndANoticeKeepsItsMessageId) {
  for (int Load = 1; Load <= 3; ++Load) {
    LoadModule();
    Dispatch({{"SAME", "Клиент <client@example.test>"}, {"NEXT", "client@example.test", "S", "B", 2}});
    // The relay's count is cumulative, so load N waits for 2 × N letters: 2, then 4, then 6.
    ASSERT_TRUE(Peer.WaitFor(2 * Load)) << Load;
    Manager.reset();
    EXPECT_FALSE(Mapped("Protocols/mail.so")) << Load;
    EXPECT_TRUE(Mapped("libgmime-3.0")) << Load;
  }
  const auto Mails = Peer.Received();
  ASSERT_EQ(Mails.size(), 6u);
  std::set<std::string> Ids;
  for (const TReceivedMail& Mail : Mails) Ids.insert(Mail.Header("message_id"));
  // One for each notice, the same in every load.
  EXPECT_EQ(Ids.size(), 2u);
  for (const std::string& Id : Ids) {
    EXPECT_THAT(Id, MatchesRegex("<[0-9a-f]{32}@relaybird\\.test>"));
  }
  // Each load adds two letters, so indexes 0 and 4 are the first letters of the first and third
  // loads.
  EXPECT_EQ(Mails[0].Header("message_id"), Mails[4].Header("message_id"));
}

}  // namespace
}  // namespace relaybird::test
