// Batches delivered side by side over several SMTP sessions, against the
// aiosmtpd keeper: each letter goes once, over kept connections; an outage
// amid them loses nothing; a stop waits for every session; the relay's
// limit of letters a minute holds across them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "catalogue_environment.h"
#include "mail_fixture.h"
#include "relaybird/catalogue.h"
#include "relaybird/text_format.h"
#include "tcp_proxy.h"

namespace relaybird::test {
namespace {

using ::testing::HasSubstr;

const auto* const CatalogueEnvironment = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

std::vector<TTestLetter> Batch(const std::string& Prefix, int Count) {
  std::vector<TTestLetter> Letters;
  for (int I = 1; I <= Count; ++I) {
    Letters.push_back({Prefix + std::to_string(I), Prefix + std::to_string(I) + "@example.test", "Notice",
                       "Body " + Prefix + std::to_string(I)});
  }
  return Letters;
}

// The letters the keeper took, per recipient (one recipient per letter),
// with the Message-IDs they came with.
std::map<std::string, std::set<std::string>> MessageIds(const std::vector<TReceivedMail>& Mails) {
  std::map<std::string, std::set<std::string>> Ids;
  for (const TReceivedMail& Mail : Mails) Ids[Mail.Header("rcpt_to")].insert(Mail.Header("message_id"));
  return Ids;
}

std::map<std::string, int> PerRecipient(const std::vector<TReceivedMail>& Mails) {
  std::map<std::string, int> Counts;
  for (const TReceivedMail& Mail : Mails) Counts[Mail.Header("rcpt_to")]++;
  return Counts;
}

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
  return Count;
}

std::set<std::string> Connections(const std::vector<TReceivedMail>& Mails) {
  std::set<std::string> Ids;
  for (const TReceivedMail& Mail : Mails) Ids.insert(Mail.Header("connection"));
  return Ids;
}

class TMailSessionsTest : public TMailModuleTest {
 protected:
  // Dispatches what the module reports as failed, as the host does, until
  // it reports nothing; whether it came to that within Seconds.
  bool Redispatch(const std::vector<TTestLetter>& All, int Seconds) {
    return WaitFor(
        [&] {
          if (!Module->AccessNewProcess()) return false;
          const std::map<std::string, int> Reported = Failed();
          if (Reported.empty()) return true;
          std::vector<TTestLetter> Again;
          for (const TTestLetter& Letter : All) {
            if (Reported.count(Letter.Id) != 0) Again.push_back(Letter);
          }
          Dispatch(Again);
          return false;
        },
        Seconds);
  }
};

TEST_F(TMailSessionsTest, BatchesGoSideBySideEachLetterOnceOverKeptConnections) {
  Peer.Stop();
  Peer.Start(TPeerTls::ptNone, {"delay=0.2"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["Sessions"] = "4";
  LoadModule();
  std::vector<TTestLetter> All;
  for (const char* Prefix : {"a", "b", "c", "d"}) {
    const std::vector<TTestLetter> Letters = Batch(Prefix, 5);
    All.insert(All.end(), Letters.begin(), Letters.end());
    Dispatch(Letters, false);
  }
  // Every session at work: the host's next batch waits.
  EXPECT_EQ(ActiveThreads(), 4);
  EXPECT_FALSE(Module->AccessNewProcess());
  EXPECT_EQ(Module->HoldReason("MAIL"), "");
  ASSERT_TRUE(WaitFor([&] { return ActiveThreads() == 0; }));
  const std::set<std::string> First = Connections(Peer.Received());
  EXPECT_EQ(First.size(), 4u);
  // The next batches go on over the same connections.
  for (const char* Prefix : {"e", "f", "g", "h"}) {
    const std::vector<TTestLetter> Letters = Batch(Prefix, 5);
    All.insert(All.end(), Letters.begin(), Letters.end());
    Dispatch(Letters, false);
  }
  ASSERT_TRUE(WaitFor([&] { return ActiveThreads() == 0; }));
  const auto Mails = Peer.Received();
  EXPECT_EQ(Connections(Mails), First);
  const std::map<std::string, int> Counts = PerRecipient(Mails);
  EXPECT_EQ(Counts.size(), All.size());
  for (const auto& [Recipient, Count] : Counts) EXPECT_EQ(Count, 1) << Recipient;
  EXPECT_TRUE(Failed().empty());
  EXPECT_EQ(Occurrences(LogText(), Format(cstSendedMessages, 5, 5)), 8u) << LogText();
}

TEST_F(TMailSessionsTest, AnOutageAmidParallelSessionsHoldsTheRestAndLosesNoLetter) {
  // Each command's round trip takes 100 ms: the sessions are mid-batch when
  // the link freezes.
  TTcpProxy Link(Peer.Port(), std::chrono::milliseconds(50));
  MailKeys["SmtpPort"] = std::to_string(Link.Port());
  MailKeys["Sessions"] = "3";
  MailKeys["CommandTimeout"] = "2";
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  MailKeys["RetryDelayLimit"] = "1";
  LoadModule();
  std::vector<TTestLetter> All;
  for (const char* Prefix : {"a", "b", "c"}) {
    const std::vector<TTestLetter> Letters = Batch(Prefix, 10);
    All.insert(All.end(), Letters.begin(), Letters.end());
    Dispatch(Letters, false);
  }
  ASSERT_TRUE(WaitFor([&] { return Peer.Received().size() >= 4; }));
  Link.Freeze();
  const std::size_t Before = Peer.Received().size();
  // Every session gives up; what none delivered waits, none given up.
  ASSERT_TRUE(WaitFor([&] { return ActiveThreads() == 0; }, 30)) << LogText();
  ASSERT_LT(Before, All.size()) << "froze too late to show anything";
  const std::map<std::string, int> Waiting = Failed();
  EXPECT_GE(Waiting.size(), All.size() - Before);
  for (const auto& [Id, Count] : Waiting) EXPECT_EQ(Count, 1) << Id;
  // A new session hears nothing either: the hold begins.
  if (Module->AccessNewProcess()) Dispatch(Batch("z", 1), false);
  ASSERT_TRUE(WaitFor([&] { return Module->HoldReason("MAIL") == "no SMTP server answers"; }, 30)) << LogText();
  EXPECT_FALSE(Module->AccessNewProcess());
  Link.Thaw();
  All.push_back(Batch("z", 1).front());
  ASSERT_TRUE(Redispatch(All, 60)) << LogText();
  // Each letter arrived; one the relay took as the link froze, before its
  // reply came back, may come again, with its own Message-ID, at most one
  // per session.
  const auto Mails = Peer.Received();
  const std::map<std::string, int> Counts = PerRecipient(Mails);
  EXPECT_EQ(Counts.size(), All.size());
  int Doubled = 0;
  for (const auto& [Recipient, Ids] : MessageIds(Mails)) EXPECT_EQ(Ids.size(), 1u) << Recipient;
  for (const auto& [Recipient, Count] : Counts) Doubled += Count - 1;
  EXPECT_LE(Doubled, 3);
}

TEST_F(TMailSessionsTest, AStopWaitsForEverySessionAtWork) {
  Peer.Stop();
  Peer.Start(TPeerTls::ptNone, {"delay=30"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["CommandTimeout"] = "60";
  MailKeys["Sessions"] = "3";
  LoadModule();
  for (const char* Prefix : {"a", "b", "c"}) Dispatch(Batch(Prefix, 2), false);
  EXPECT_EQ(ActiveThreads(), 3);
  EXPECT_FALSE(Module->AccessNewProcess());
  // In flight: not reported, so the host does not prepare them again.
  EXPECT_TRUE(Failed().empty());
  // Cut short, the server's late answers would have delivered the first of each.
  for (int I = 1; I <= 2; ++I) Module->Terminate("MAIL", std::string(31, '0') + std::to_string(I));
  EXPECT_EQ(ActiveThreads(), 1);
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"a1", 1}, {"a2", 1}, {"b1", 1}, {"b2", 1}}));
  EXPECT_TRUE(Module->AccessNewProcess());
  // The unload ends the last one and waits for it.
  Manager.reset();
  EXPECT_EQ(ActiveThreads(), -1) << "the library stayed mapped";
  EXPECT_EQ(Occurrences(LogText(), Format(cstSendedMessages, 0, 2)), 3u) << LogText();
}

TEST_F(TMailSessionsTest, TheRelaysLimitOfLettersAMinuteHoldsAcrossSessions) {
  MailKeys["Sessions"] = "2";
  MailKeys["MaxLettersPerMinute"] = "4";
  LoadModule();
  Dispatch(Batch("a", 3), false);
  Dispatch(Batch("b", 3), false);
  ASSERT_TRUE(WaitFor([&] { return Peer.Received().size() >= 6; }, 90)) << LogText();
  // The keeper stores each letter as it takes it: no minute holds more than four.
  std::vector<std::filesystem::file_time_type> Arrivals;
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path() + "mails")) {
    if (Entry.path().extension() == ".txt") Arrivals.push_back(Entry.last_write_time());
  }
  std::sort(Arrivals.begin(), Arrivals.end());
  ASSERT_EQ(Arrivals.size(), 6u);
  for (std::size_t I = 0; I + 4 < Arrivals.size(); ++I) {
    EXPECT_GE(Arrivals[I + 4] - Arrivals[I], std::chrono::seconds(59)) << I;
  }
  EXPECT_TRUE(WaitIdle());
  EXPECT_TRUE(Failed().empty());
}

}  // namespace
}  // namespace relaybird::test
