// The whole chain as it runs for real: the program in the service role
// against a test database of its own (KOBALTIX_CHAIN, whose preparation marks
// nothing and whose result statement marks each notice), the e-mail module
// and a real SMTP server on loopback: the tests' keeper, or Postfix.
// Restarts of the service and of the PostgreSQL server mid-run, and an
// outage of the mail server, lose no notice and send none twice. Runs alone:
// the restart would disturb other tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>

#include "catalogue_environment.h"
#include "chain_support.h"
#include "database_fixture.h"
#include "postfix_peer.h"
#include "relaybird/catalogue.h"
#include "relaybird/ora_session.h"
#include "smtp_peer.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const CatalogueEnvironment = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

const char* const InvalidId = "BAD0000000000000000000000000001";

// Every letter carries its notice id after "Ref " (the test's templates add it).
std::map<std::string, int> ReceivedPerNotice(const TSmtpPeer& Peer) {
  std::map<std::string, int> Counts;
  for (const TReceivedMail& Mail : Peer.Received()) {
    const std::size_t At = Mail.Body.find("Ref ");
    Counts[At == std::string::npos ? "(none)" : Mail.Body.substr(At + 4, 32)]++;
  }
  return Counts;
}

// One Postfix instance for the whole program, reconfigured by each test.
TPostfixPeer& SharedPostfix() {
  static TPostfixPeer Postfix(RB_POSTFIX_DIR);
  return Postfix;
}

class TMailChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Reason;
    Database = EmptiedChainDatabase(Reason);
    if (!Database) {
      if (UnderCi()) FAIL() << Reason;
      GTEST_SKIP() << "No test database: " << Reason;
    }
    ExecSql(*Database, "update qx_letter_templates set letter_body = letter_body || ' Ref {GUID}'");
    Peer.Start(TPeerTls::ptNone, {"delay=0.2"});
    WriteSettings(Peer.Port(), "");
  }

  // The service on one connection, the e-mail module sending every
  // PeriodSeconds to the server on Port; MoreMail are further keys of
  // section "MAIL".
  void WriteSettings(int Port, const std::string& MoreMail) {
    WriteFileBytes(Dir.Path() + "app/Relaybird.ini",
                   "[Service]\nAccessLogPath=" + Dir.Path() + "log\nTempDir=" + Dir.Path() +
                       "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\n[Connection]\n"
                       "Item_0=0#KOBALTIX_CHAIN#kobaltix5##kobaltix5_chain\n[Protocols]\nMAIL=1\n"
                       "[MAIL]\nSmtpHost=127.0.0.1\nSmtpPort=" + std::to_string(Port) +
                       "\nPeriod=" + std::to_string(PeriodSeconds) +
                       "\nPeriodType=0\nResultStatement=select orvanta5_bd.record_outcome("
                       ":ID, :ID_TYPE, :OUTCOME, :ERROR_TEXT)\n" + MoreMail);
  }

  // The service's process logs, every file.
  std::string LogText() const {
    std::string Text;
    if (!fs::is_directory(Dir.Path() + "log")) return Text;
    for (const auto& Entry : fs::directory_iterator(Dir.Path() + "log")) Text += ReadFileBytes(Entry.path().string());
    return Text;
  }

  // Notices From..To of the first source, each to an address of its own.
  void InsertClientNotices(int From, int To) {
    ExecSql(*Database, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email, "
                       "notice_text) select 'C' || lpad(i::text, 31, '0'), 1, 1001, 5, 'c' || i || "
                       "'@chain.example', 'Остаток ' || i from generate_series(" +
                           std::to_string(From) + ", " + std::to_string(To) + ") i");
  }

  std::string Scalar(const std::string& Sql) { return QueryValue(*Database, Sql); }

  void ClearNotices() {
    for (const char* Table : {"ecfil083", "notice_outcome"}) ExecSql(*Database, std::string("delete from ") + Table);
  }

  // Notices with ids Prefix + N, N in From..To, each to the field Field
  // with "{N}" replaced by N.
  void InsertNotices(const std::string& Prefix, int From, int To, const std::string& Field) {
    std::string Target = "'" + Field + "'";
    for (std::size_t At; (At = Target.find("{N}")) != std::string::npos;) Target.replace(At, 3, "' || i || '");
    ExecSql(*Database, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email, "
                       "notice_text) select '" + Prefix + "' || lpad(i::text, " +
                           std::to_string(32 - Prefix.size()) + ", '0'), 1, 1001, 5, " + Target +
                           ", 'Уведомление ' || i from generate_series(" + std::to_string(From) + ", " +
                           std::to_string(To) + ") i");
  }

  // The tests' Postfix with Lines after its base main.cf, its Maildir empty,
  // the module sending to it over verified STARTTLS.
  // MoreMail: more lines of section "MAIL".
  TPostfixPeer& UsePostfix(const std::string& Lines, const std::map<std::string, std::string>& Maps = {},
                           const std::string& MoreMail = "") {
    Peer.Stop();
    TPostfixPeer& Postfix = SharedPostfix();
    if (!Postfix.Running()) Postfix.Start();
    std::string Text = Lines;
    for (std::size_t At; (At = Text.find("ETC/")) != std::string::npos;) Text.replace(At, 4, Postfix.Etc());
    Postfix.Reconfigure(Text, Maps);
    Postfix.ClearMail();
    // Probes at most 4 s apart.
    WriteSettings(Postfix.Port(),
                  "SmtpSecurity=1\nCAFile=" + TestCertificates().CaFile + "\nRetryDelayLimit=4\n" + MoreMail);
    return Postfix;
  }

  // Each of the expected notices arrived exactly once, and nothing else did.
  void ExpectEachOnce(std::size_t Expected) {
    const std::map<std::string, int> Counts = ReceivedPerNotice(Peer);
    EXPECT_EQ(Counts.size(), Expected);
    for (const auto& [Id, Count] : Counts) EXPECT_EQ(Count, 1) << Id;
    EXPECT_EQ(Counts.count(InvalidId), 0u);
  }

  int PeriodSeconds = 1;
  std::unique_ptr<TOraSession> Database;
  TTempDir Dir;
  TSmtpPeer Peer{Dir.Path() + "mail/"};
  TServiceProcess Service{InstallProgram(Dir.Path() + "app/")};
};

TEST_F(TMailChainTest, RestartsOfTheServiceAndTheDatabaseLoseNoNoticeAndSendNoneTwice) {
  InsertClientNotices(1, 30);
  ExecSql(*Database, "insert into qx_notice_emitent (trn_guid, emitent_id, emitent_name, notice_type, "
                     "notice_email, notice_text) select 'E' || lpad(i::text, 31, '0'), 501, "
                     "'АО «Северный металл»', 3, 'e' || i || '@chain.example', 'Реестр ' || i "
                     "from generate_series(1, 6) i");
  // Both managers of client 1001 have an address; the first one's row is taken.
  ExecSql(*Database, "insert into qx_mngr_notification (notification_guid, client_id, client_type, "
                     "notification_type, notification_text) select 'M' || lpad(i::text, 31, '0'), 1001, 1, "
                     "11, 'Заявка ' || i from generate_series(1, 2) i");
  ExecSql(*Database, std::string("insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, "
                                 "notice_email) values ('") + InvalidId + "', 1, 1001, 5, 'no address')");
  const std::size_t FirstRound = 30 + 6 + 2;

  // The service stops while a batch is under way, and starts again.
  Service.Start();
  ASSERT_TRUE(WaitUntil([&] { return Peer.Received().size() >= 5; }, 30s));
  EXPECT_EQ(Service.Stop(), 0);
  EXPECT_LT(Peer.Received().size(), FirstRound) << "stopped too late to show anything";
  Service.Start();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReceivedPerNotice(Peer).size() >= FirstRound &&
               Scalar("select count(*) from notice_outcome where id = '" + std::string(InvalidId) + "'") == "1";
      },
      60s));
  ExpectEachOnce(FirstRound);
  EXPECT_EQ(Scalar("select outcome from notice_outcome where id = '" + std::string(InvalidId) + "'"),
            "FORMATERROR");
  EXPECT_EQ(Scalar("select flag_activnosti from ecfil083 where trn_guid = '" + std::string(InvalidId) + "'"),
            "2");

  // The database goes away under a batch and comes back.
  InsertClientNotices(31, 55);
  ASSERT_TRUE(WaitUntil([&] { return Peer.Received().size() >= FirstRound + 3; }, 30s));
  Database->Disconnect();
  ASSERT_EQ(std::system(PgCtlCommand("restart -m fast -w -t 60 >/dev/null").c_str()), 0);
  EXPECT_LT(Peer.Received().size(), FirstRound + 25) << "restarted too late to show anything";
  // The supervision reconnects on its next tick, a minute on.
  EXPECT_TRUE(WaitUntil([&] { return ReceivedPerNotice(Peer).size() >= FirstRound + 25; }, 120s));
  EXPECT_EQ(Service.Stop(), 0);
  ExpectEachOnce(FirstRound + 25);

  // Every delivered notice is marked: a new run of the service sends nothing.
  Database->Connect();
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'SENDED'"),
            std::to_string(FirstRound + 25));
  EXPECT_EQ(Scalar("select count(*) from ecfil083 where flag_activnosti = 0"), "0");
  EXPECT_EQ(Scalar("select count(*) from qx_notice_emitent where notice_state = 0"), "0");
  Service.Start();
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(Service.Stop(), 0);
  ExpectEachOnce(FirstRound + 25);
}

TEST_F(TMailChainTest, ABacklogDrainsAtTheRelaysPaceNotOneBatchAPeriod) {
  // A period far longer than the whole backlog takes at the relay's pace.
  PeriodSeconds = 120;
  WriteSettings(Peer.Port(), "");
  InsertNotices("B", 1, 100, "b{N}@chain.example");
  Service.Start();
  EXPECT_TRUE(WaitUntil([&] { return ReceivedPerNotice(Peer).size() >= 100; }, 60s))
      << ReceivedPerNotice(Peer).size() << " of 100 arrived\n" << LogText();
  EXPECT_TRUE(WaitUntil([&] { return Scalar("select count(*) from notice_outcome where outcome = 'SENDED'") == "100"; },
                        30s));
  EXPECT_EQ(Service.Stop(), 0);
  ExpectEachOnce(100);
}

// Postfix delivers to one Maildir; each message names its envelope recipient.
std::map<std::string, int> DeliveredPerRecipient(const TPostfixPeer& Postfix) {
  std::map<std::string, int> Counts;
  for (const std::string& Message : Postfix.Delivered()) Counts[HeaderOf(Message, "Delivered-To")]++;
  return Counts;
}

TEST_F(TMailChainTest, APostfixOutageOfThirtyPeriodsCostsNoNoticeAndARefusalIsFinalAtOnce) {
  // One session, so that a single batch meets the outage; an outage across
  // sessions has a test of its own.
  TPostfixPeer& Postfix = UsePostfix("", {}, "Sessions=1\n");
  const std::size_t RejectsBefore = Occurrences(Postfix.MailLog(), "reject: RCPT from");
  const char* const RefusedId = "R0000000000000000000000000000001";
  ExecSql(*Database, std::string("insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, "
                                 "notice_email, notice_text) values ('") +
                         RefusedId + "', 1, 1001, 5, 'refused-1@chain.example', 'Отказ')");
  InsertClientNotices(1, 40);
  const auto DeliveredCount = [&] { return Postfix.Delivered().size(); };

  Service.Start();
  ASSERT_TRUE(WaitUntil([&] { return DeliveredCount() >= 5; }, 60s)) << Postfix.MailLog();
  Postfix.Stop();
  // Notices that come due while the server is away wait in the sources.
  InsertClientNotices(41, 60);
  const auto Down = std::chrono::steady_clock::now();
  const std::string Held = "no dispatch is taken until a server answers";
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::chrono::steady_clock::now() - Down >= 30s && Occurrences(LogText(), "; next probe in ") >= 3;
      },
      60s))
      << LogText();
  const std::size_t DuringOutage = DeliveredCount();
  Postfix.Start();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return DeliveredCount() >= 60 &&
               Scalar("select count(*) from notice_outcome where id = '" + std::string(RefusedId) + "'") == "1";
      },
      60s))
      << LogText();
  EXPECT_EQ(Service.Stop(), 0);

  // Every deliverable notice arrived exactly once, the refused one never.
  const std::map<std::string, int> Counts = DeliveredPerRecipient(Postfix);
  EXPECT_EQ(Counts.size(), 60u);
  for (int I = 1; I <= 60; ++I) {
    const auto Found = Counts.find("c" + std::to_string(I) + "@chain.example");
    EXPECT_EQ(Found == Counts.end() ? 0 : Found->second, 1) << I;
  }
  EXPECT_LT(DuringOutage, 60u) << "the outage came too late to show anything";
  // None was given up; the refused one was given up after one attempt, with
  // the server's reply.
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'SENDED'"), "60");
  EXPECT_EQ(Scalar("select count(*) from notice_outcome"), "61");
  EXPECT_EQ(Scalar("select outcome from notice_outcome where id = '" + std::string(RefusedId) + "'"), "ERRGATE");
  EXPECT_THAT(Scalar("select error_text from notice_outcome where id = '" + std::string(RefusedId) + "'"),
              ::testing::HasSubstr("550"));
  EXPECT_EQ(Occurrences(Postfix.MailLog(), "reject: RCPT from") - RejectsBefore, 1u) << Postfix.MailLog();

  // While the server was away no dispatch was taken: between the line that
  // starts the hold and the line that ends it only the batch that met the
  // outage ends, and the host logs that it waits.
  const std::string Log = LogText();
  const std::size_t HoldFrom = Log.find(Held);
  ASSERT_NE(HoldFrom, std::string::npos) << Log;
  const std::size_t HoldTo = Log.find("; delivery resumes", HoldFrom);
  ASSERT_NE(HoldTo, std::string::npos) << Log;
  const std::string During = Log.substr(HoldFrom, HoldTo - HoldFrom);
  EXPECT_EQ(Occurrences(During, Held), 1u);
  EXPECT_LE(Occurrences(During, cstSendedMessages.substr(0, cstSendedMessages.find('%'))) +
                Occurrences(During, cstNotSendedMessage),
            1u)
      << During;
  EXPECT_GE(Occurrences(During, "; next probe in "), 3u);
  EXPECT_NE(Log.find(cstServiceWaitModule), std::string::npos);
}


// What Postfix answers when it refuses us rather than a letter, and the
// reply the hold then names.
struct TRefusalCase {
  const char* What;
  std::string Lines;
  std::map<std::string, std::string> Maps;
  const char* Reply;
  // The log line of Postfix's refusal.
  const char* Rejected;
};

TEST_F(TMailChainTest, ARelayRefusingOurSenderLoginOrHostHoldsTheNoticesUntilTheRefusalIsMended) {
  const std::string Sender = "smtpd_sender_restrictions = check_sender_access regexp:ETC/senders\n";
  const std::map<std::string, std::string> NotOwned{{"senders", "/./ 553 5.7.1 not owned by user\n"}};
  const std::string Client = "smtpd_client_restrictions = check_client_access cidr:ETC/clients\n";
  const TRefusalCase Cases[] = {
      {"sender refused at RCPT", Sender, NotOwned, "553 5.7.1", "reject: RCPT from"},
      {"sender refused at MAIL FROM", Sender + "smtpd_delay_reject = no\n", NotOwned, "553 5.7.1",
       "reject: MAIL from"},
      {"login required", Client, {{"clients", "127.0.0.0/8 530 5.7.0 Authentication required\n"}}, "530 5.7.0",
       "reject: RCPT from"},
      {"host blocked", Client,
       {{"clients", "127.0.0.0/8 554 5.7.1 Service unavailable; Client host [127.0.0.1] blocked\n"}}, "554 5.7.1",
       "reject: RCPT from"},
  };
  int Round = 0;
  for (const TRefusalCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    ++Round;
    ClearNotices();
    TPostfixPeer& Postfix = UsePostfix(Case.Lines, Case.Maps);
    const std::string Prefix = "H" + std::to_string(Round);
    const std::string Field = "h" + std::to_string(Round) + "-{N}@chain.example";
    InsertNotices(Prefix, 1, 30, Field);
    const std::string Before = Postfix.MailLog();
    // Each round reads a log of its own.
    fs::remove_all(Dir.Path() + "log");

    const auto Settled = [&] { return Scalar("select count(*) from notice_outcome") == "30"; };

    Service.Start();
    EXPECT_TRUE(
        WaitUntil([&] { return LogText().find("refuses our session") != std::string::npos || Settled(); }, 60s));
    // Twelve seconds of the refusal: probes up to 4 s apart.
    const auto HeldFrom = std::chrono::steady_clock::now();
    WaitUntil([&] { return std::chrono::steady_clock::now() - HeldFrom >= 12s; }, 13s);
    const std::string Seen = Postfix.MailLog().substr(Before.size());
    const std::size_t Refusals = Occurrences(Seen, Case.Rejected);
    const std::string Held = LogText();
    const std::size_t Arrived = Postfix.Delivered().size();
    const std::string GivenUp = Scalar("select count(*) from notice_outcome where outcome <> 'SENDED'");
    // Nothing arrived, nothing was given up, and the relay saw a handful of
    // attempts, not one per letter.
    EXPECT_EQ(Arrived, 0u);
    EXPECT_EQ(GivenUp, "0") << Held;
    EXPECT_GE(Refusals, 1u) << Seen;
    EXPECT_LE(Refusals, 8u) << Seen;
    const std::size_t Line = Held.find("refuses our session");
    EXPECT_NE(Line, std::string::npos) << Held;
    // One line says so; the same refusal coming back says "again".
    EXPECT_EQ(Occurrences(Held, "refuses our session:"), 1u) << Held;
    EXPECT_NE(Held.find(Case.Reply, Line), std::string::npos) << Held;
    EXPECT_NE(Held.find("held", Line), std::string::npos) << Held;
    // A probe's MAIL FROM passes a refusal at RCPT by: its line says it
    // cannot tell.
    if (std::string(Case.Rejected) == "reject: RCPT from") {
      EXPECT_NE(Held.find("the probe cannot see a refusal at RCPT"), std::string::npos) << Held;
    }

    // The administrator mends the refusal: every notice arrives once.
    Postfix.Reconfigure("");
    EXPECT_TRUE(WaitUntil([&] { return Postfix.Delivered().size() >= 30 && Settled(); }, 60s)) << LogText();
    EXPECT_EQ(Service.Stop(), 0);
    const std::map<std::string, int> Counts = DeliveredPerRecipient(Postfix);
    EXPECT_EQ(Counts.size(), 30u);
    for (const auto& [Recipient, Count] : Counts) EXPECT_EQ(Count, 1) << Recipient;
    EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'SENDED'"), "30");
    const std::string HoldLine = Line == std::string::npos ? "" : Held.substr(Line, Held.find('\n', Line) - Line);
    std::printf("%s: in 12 s %zu of 30 arrived, %s of 30 given up, the relay saw %zu refusals; after the mend %zu "
                "of 30 arrived once\n  %s\n",
                Case.What, Arrived, GivenUp.c_str(), Refusals, Counts.size(), HoldLine.c_str());
  }
}

TEST_F(TMailChainTest, ARecipientAnAccessMapRefusesIsGivenUpAndHoldsNothing) {
  // Postfix answers the map's REJECT with 554 5.7.1: a policy code, about
  // the recipient alone.
  TPostfixPeer& Postfix = UsePostfix(
      "smtpd_recipient_restrictions = check_recipient_access regexp:ETC/blocked, permit_mynetworks, "
      "reject_unauth_destination\n",
      {{"blocked", "/^blocked-/ REJECT\n"}});
  InsertNotices("B", 1, 1, "blocked-one@chain.example");
  InsertNotices("G", 1, 10, "g{N}@chain.example");
  const std::string Before = Postfix.MailLog();
  const auto Settled = [&] { return Scalar("select count(*) from notice_outcome") == "11"; };

  Service.Start();
  EXPECT_TRUE(WaitUntil([&] { return Postfix.Delivered().size() >= 10 && Settled(); }, 60s)) << LogText();
  EXPECT_EQ(Service.Stop(), 0);

  const std::map<std::string, int> Counts = DeliveredPerRecipient(Postfix);
  EXPECT_EQ(Counts.size(), 10u);
  for (const auto& [Recipient, Count] : Counts) EXPECT_EQ(Count, 1) << Recipient;
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'SENDED'"), "10");
  EXPECT_EQ(Scalar("select outcome from notice_outcome where id like 'B%'"), "ERRGATE");
  EXPECT_THAT(Scalar("select error_text from notice_outcome where id like 'B%'"),
              ::testing::HasSubstr("554 5.7.1"));
  const std::string Seen = Postfix.MailLog().substr(Before.size());
  EXPECT_EQ(Occurrences(Seen, "<blocked-one@chain.example>: Recipient address rejected"), 1u) << Seen;
  EXPECT_EQ(LogText().find("refuses our session"), std::string::npos) << LogText();
}

TEST_F(TMailChainTest, RecipientsARelayDefersGetTheLetterLaterAndOnlyThoseRefusedForThemselvesAreGivenUp) {
  // One recipient per transaction; full-* mailboxes answer 552, refused-*
  // ones 550 5.1.1.
  const std::string Limit = "smtpd_recipient_limit = 1\n";
  TPostfixPeer& Postfix = UsePostfix(
      Limit + "smtpd_recipient_restrictions = check_recipient_access regexp:ETC/refused, "
              "check_recipient_access regexp:ETC/full, permit_mynetworks, reject_unauth_destination\n",
      {{"full", "/^full-/ 552 5.2.2 Mailbox full\n"}});
  InsertNotices("P", 1, 5, "p{N}@chain.example, q{N}@chain.example");
  InsertNotices("F", 1, 5, "full-{N}@chain.example");
  InsertNotices("R", 1, 5, "refused-{N}@chain.example");
  const std::string Before = Postfix.MailLog();
  const auto RejectsOf = [&](const std::string& Address) {
    return Occurrences(Postfix.MailLog().substr(Before.size()), "<" + Address + ">: Recipient address rejected");
  };

  const auto Settled = [&] { return Scalar("select count(*) from notice_outcome") == "15"; };

  Service.Start();
  // Each full mailbox is tried again and again, not given up.
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (Settled()) return true;
        for (int I = 1; I <= 5; ++I) {
          if (RejectsOf("full-" + std::to_string(I) + "@chain.example") < 3) return false;
        }
        return Postfix.Delivered().size() >= 10;
      },
      60s))
      << LogText();
  const std::string FullGivenUp = Scalar("select count(*) from notice_outcome where id like 'F%'");
  EXPECT_EQ(FullGivenUp, "0");
  // The mailboxes have room again.
  Postfix.Reconfigure(Limit);
  EXPECT_TRUE(WaitUntil([&] { return Postfix.Delivered().size() >= 15 && Settled(); }, 60s)) << LogText();
  EXPECT_EQ(Service.Stop(), 0);

  const std::map<std::string, int> Counts = DeliveredPerRecipient(Postfix);
  std::map<std::string, std::string> MessageIds;
  for (const std::string& Message : Postfix.Delivered()) {
    MessageIds[HeaderOf(Message, "Delivered-To")] = HeaderOf(Message, "Message-Id");
  }
  for (int I = 1; I <= 5; ++I) {
    const std::string N = std::to_string(I);
    for (const std::string& Address : {"p" + N + "@chain.example", "q" + N + "@chain.example",
                                       "full-" + N + "@chain.example"}) {
      EXPECT_EQ(Counts.count(Address) ? Counts.at(Address) : 0, 1) << Address;
    }
    EXPECT_EQ(MessageIds["p" + N + "@chain.example"], MessageIds["q" + N + "@chain.example"]) << N;
    EXPECT_FALSE(MessageIds["p" + N + "@chain.example"].empty());
    // Refused for itself: given up at its one attempt.
    EXPECT_EQ(Counts.count("refused-" + N + "@chain.example"), 0u);
    EXPECT_EQ(RejectsOf("refused-" + N + "@chain.example"), 1u) << N;
  }
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'SENDED'"), "10");
  EXPECT_EQ(Scalar("select count(*) from notice_outcome where outcome = 'ERRGATE' and id like 'R%'"), "5");
  std::size_t Deferrals = 0;
  for (int I = 1; I <= 5; ++I) Deferrals += RejectsOf("full-" + std::to_string(I) + "@chain.example");
  const auto Arrived = [&Counts](const std::string& Prefix) {
    return std::count_if(Counts.begin(), Counts.end(),
                         [&Prefix](const auto& Each) { return Each.first.rfind(Prefix, 0) == 0; });
  };
  std::printf("two recipients, one per transaction: p %zd of 5, q %zd of 5 arrived; 552: %s of 5 given up while "
              "full, the relay refused them %zu times, %zd of 5 arrived after; 550 5.1.1: %s of 5 given up\n",
              Arrived("p"), Arrived("q"), FullGivenUp.c_str(), Deferrals, Arrived("full-"),
              Scalar("select count(*) from notice_outcome where id like 'R%' and outcome = 'ERRGATE'").c_str());
}

}  // namespace
}  // namespace relaybird::test
