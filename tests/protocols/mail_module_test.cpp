/*
 * Drives the loaded e-mail module against a loopback SMTP peer whose behaviour is set by option
 * strings. The peer can greylist, close, delay, refuse, stay busy, ask for a login or speak TLS.
 * Each test checks what reached the peer, the module's failure report of ID and count, its log
 * text, and whether it accepts a new dispatch. In these tests a count of 1 marks a letter kept for
 * another try and 5 a letter given up at once. With no server answering, the module accepts no
 * dispatch and keeps probing until one answers. Helpers build letters and count text, and read
 * /proc for mapped libraries and open connections.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "catalogue_environment.h"
#include "mail_fixture.h"
#include "mail_settings.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/scrambler.h"
#include "relaybird/text_format.h"

namespace relaybird::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Registered during static initialisation, so the environment is set up before any test runs;
// gtest takes ownership of it.
const auto* const CatalogueEnvironment = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

std::vector<TTestLetter> Numbered(int Count, const std::string& Prefix = "ID") {
  std::vector<TTestLetter> Letters;
  for (int I = 1; I <= Count; ++I) {
    Letters.push_back({Prefix + std::to_string(I), "user" + std::to_string(I) + "@example.test",
                       "Notice " + std::to_string(I), "Body " + std::to_string(I)});
  }
  return Letters;
}

// When Mark is absent, find returns npos and the whole text comes back.
std::string Before(const std::string& Text, const std::string& Mark) { return Text.substr(0, Text.find(Mark)); }

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  // Searching again from At + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
  return Count;
}

// The peer stamps each mail with the session it came over, so the set's size is the number of
// sessions used.
std::set<std::string> Connections(const std::vector<TReceivedMail>& Mails) {
  std::set<std::string> Ids;
  for (const TReceivedMail& Mail : Mails) Ids.insert(Mail.Header("connection"));
  return Ids;
}

TEST_F(TMailModuleTest, TwentyLettersArriveWholeOverOneConnection) {
  LoadModule();
  EXPECT_EQ(Module->Name(), cstMailServiceCaption);
  EXPECT_EQ(Module->ID(), "MAIL");
  EXPECT_EQ(Module->Services(), TServicesList{"MAIL"});
  Dispatch(Numbered(20));
  const auto Mails = Peer.Received();
  ASSERT_EQ(Mails.size(), 20u);
  EXPECT_EQ(Connections(Mails).size(), 1u);
  std::set<std::string> Recipients;
  for (const TReceivedMail& Mail : Mails) Recipients.insert(Mail.Header("rcpt_to"));
  EXPECT_EQ(Recipients.size(), 20u);
  EXPECT_TRUE(Failed().empty());
  // The run's summary must report all twenty letters in both of its counts.
  EXPECT_THAT(LogText(), HasSubstr(Format(cstSendedMessages, 20, 20)));
  EXPECT_THAT(LogText(), HasSubstr(Format(cstMailConnected, "127.0.0.1", Peer.Port())));
}

bool Mapped(const std::string& Part) {
  // Each line of /proc/self/maps names a file mapped into this process, so a substring of a
  // library path tells whether that library is loaded.
  std::ifstream Maps("/proc/self/maps");
  for (std::string Line; std::getline(Maps, Line);)
    if (Line.find(Part) != std::string::npos) return true;
  return false;
}

TEST_F(TMailModuleTest, TheServiceNeverLoadsTheSettingsPage) {
  LoadModule();
  Dispatch(Numbered(1));
  EXPECT_EQ(Peer.Received().size(), 1u);
  // Sending must not load the toolkit or the settings page library.
  EXPECT_FALSE(Mapped("libQt6"));
  EXPECT_FALSE(Mapped("librelaybird_mail_frame"));
  // Beside this program there is no page library: asking for the page says why.
  try {
    Module->GetSettingsFrame("MAIL");
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& Error) {
    EXPECT_THAT(Error.what(), HasSubstr("The e-mail settings page cannot be opened: "));
    EXPECT_THAT(Error.what(), HasSubstr("librelaybird_mail_frame.so"));
  }
}

TEST_F(TMailModuleTest, CyrillicAndHtmlLettersArriveExact) {
  // With ReadReceipt on, the letter must carry a receipt header naming the sender address, checked
  // below.
  MailKeys["SenderName"] = "Служба уведомлений «Реле»";
  MailKeys["ReadReceipt"] = "1";
  LoadModule();
  const std::string Subject = "Уведомление о списании средств №42";
  const std::string Body = "Уважаемый клиент!\nНа вашем счёте — изменения.\nС уважением, банк.";
  const std::string Html = "<html><body><p>Платёж <b>принят</b></p></body></html>";
  Dispatch({{"A1", "client@example.test", Subject, Body}, {"A2", "client@example.test", "HTML", Html}});
  const auto Mails = Peer.Received();
  ASSERT_EQ(Mails.size(), 2u);
  EXPECT_EQ(Mails[0].Header("subject"), Subject);
  EXPECT_EQ(Mails[0].Body, Body);
  EXPECT_EQ(Mails[0].Header("content_type"), "text/plain");
  EXPECT_EQ(Mails[0].Header("charset"), "utf-8");
  EXPECT_EQ(Mails[0].Header("from"), "Служба уведомлений «Реле» <notices@relaybird.test>");
  EXPECT_EQ(Mails[0].Header("dnt"), "notices@relaybird.test");
  EXPECT_EQ(Mails[0].Header("date_valid"), "yes");
  EXPECT_THAT(Mails[0].Header("message_id"), HasSubstr("@relaybird.test>"));
  // Each letter gets its own Message-ID, even within one dispatch.
  EXPECT_NE(Mails[0].Header("message_id"), Mails[1].Header("message_id"));
  EXPECT_EQ(Mails[1].Header("content_type"), "text/html");
  EXPECT_EQ(Mails[1].Body, Html);
}

TEST_F(TMailModuleTest, HostileSubjectAndBodyBytesStayInside) {
  LoadModule();
  const std::string Subject = "Hi\r\nBcc: victim@example.test";
  std::string Body = "line\r\n.\r\nQUIT\r\n\x01\xff\xfe end";
  // Appended separately so the null byte becomes part of the string rather than ending the
  // literal.
  Body += '\0';
  Dispatch({{"B1", "client@example.test", Subject, Body}, {"B2", "client@example.test"}});
  const auto Mails = Peer.Received();
  ASSERT_EQ(Mails.size(), 2u);
  // The CR LF in the subject must not create a recipient: only the letter's own address is used.
  EXPECT_EQ(Mails[0].Header("rcpt_to"), "client@example.test");
  // Each of CR and LF became one space, so "Hi\r\nBcc:" arrives as "Hi  Bcc:" inside one header.
  EXPECT_EQ(Mails[0].Header("subject"), "Hi  Bcc: victim@example.test");
  // Line ends arrive as LF and the lone "." line stays part of the body instead of ending the
  // data.
  EXPECT_THAT(Mails[0].Body, HasSubstr("line\n.\nQUIT\n"));
  // The bytes before " end" must arrive in the form checked here, not raw.
  EXPECT_THAT(Mails[0].Body, HasSubstr("\xEF\xBF\xBD\xEF\xBF\xBD end"));
  EXPECT_TRUE(Failed().empty());
}

TEST_F(TMailModuleTest, AnOutageHoldsDispatchesCountsNothingAndEndsWhenAProbeAnswers) {
  // PeriodType 0 means seconds, so the interval is one second; a RetryDelayLimit of 1 keeps the
  // probes about a second apart.
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  MailKeys["RetryDelayLimit"] = "1";
  LoadModule();
  const int Port = Peer.Port();
  // Stopped after loading, so the configured port is known but nothing answers it.
  Peer.Stop();
  // Not waited on: during the hold the module accepts no dispatch, so WaitIdle would not succeed.
  Dispatch(Numbered(3), false);
  ASSERT_TRUE(WaitFor([&] { return LogText().find(cstNotSendedMessage) != std::string::npos; }));
  // The letters stay the host's, counted for nothing, and no dispatch is
  // taken while no server answers.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"ID1", 1}, {"ID2", 1}, {"ID3", 1}}));
  EXPECT_THAT(LogText(), HasSubstr("no dispatch is taken until a server answers"));
  // Three probe lines show the module keeps probing, and the counts below show probes add nothing.
  ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(), "; next probe in ") >= 3; }));
  EXPECT_FALSE(Module->AccessNewProcess());
  EXPECT_EQ(Module->HoldReason("MAIL"), "no SMTP server answers");
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"ID1", 1}, {"ID2", 1}, {"ID3", 1}}));
  // Restarted on the same port, so the configured address answers again and the hold ends.
  Peer.Start(TPeerTls::ptNone, {}, Port);
  ASSERT_TRUE(WaitIdle(10));
  EXPECT_EQ(Module->HoldReason("MAIL"), "");
  EXPECT_THAT(LogText(), HasSubstr(Format(cstMailConnected, "127.0.0.1", Port) + "; delivery resumes"));
  Dispatch(Numbered(3));
  EXPECT_TRUE(Failed().empty());
  EXPECT_EQ(Peer.Received().size(), 3u);
}

TEST_F(TMailModuleTest, AServerThatCannotBeReachedMovesTheRunToTheNext) {
  const int Dead = FreePort();
  // The first server has nothing listening; the second is the peer, so the run must move on to it.
  MailKeys["SmtpHost"] = "127.0.0.1:" + std::to_string(Dead) + ", 127.0.0.1:" + std::to_string(Peer.Port());
  LoadModule();
  Dispatch(Numbered(4));
  EXPECT_TRUE(Failed().empty());
  EXPECT_EQ(Connections(Peer.Received()).size(), 1u);
  EXPECT_EQ(Peer.Received().size(), 4u);
  EXPECT_TRUE(Module->AccessNewProcess());
  // The first server's failure is told once, as the run moved on.
  EXPECT_EQ(Occurrences(LogText(), "127.0.0.1:" + std::to_string(Dead) + ": "), 1u);
  EXPECT_THAT(LogText(), HasSubstr("; the run goes on with 127.0.0.1:" + std::to_string(Peer.Port())));
  EXPECT_THAT(LogText(), HasSubstr(Format(cstMailConnected, "127.0.0.1", Peer.Port())));
  // With none answering, the hold starts and names each.
  Peer.Stop();
  Dispatch(Numbered(1, "X"), false);
  ASSERT_TRUE(WaitFor([&] { return LogText().find("no dispatch is taken") != std::string::npos; }));
  EXPECT_THAT(LogText(), HasSubstr("127.0.0.1:" + std::to_string(Dead) + ": "));
  EXPECT_THAT(LogText(), HasSubstr("; 127.0.0.1:" + std::to_string(Peer.Port()) + ": "));
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"X1", 1}}));
}

TEST_F(TMailModuleTest, RefusedRecipientFailsAloneAndSplitFieldsGoInGroups) {
  // Start is called again with a refusal option, and SmtpPort is reread because the port may
  // differ from the one SetUp wrote.
  Peer.Start(TPeerTls::ptNone, {"refuse=gone@example.test"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  // Groups of two: R3's four addresses, split on ';' and ',', go as [a, gone] and [b, c]; gone is
  // refused, so the first group reaches a alone and R3 is not reported.
  MailKeys["Broadcast"] = "2";
  LoadModule();
  Dispatch({{"R1", "one@example.test"},
            {"R2", "gone@example.test"},
            {"R3", "a@example.test; gone@example.test, b@example.test;c@example.test"},
            {"R4", "four@example.test"}});
  // Refused for good: given up at once.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"R2", 5}}));
  const auto Mails = Peer.Received();
  std::vector<std::string> Recipients;
  for (const TReceivedMail& Mail : Mails) Recipients.push_back(Mail.Header("rcpt_to"));
  EXPECT_EQ(Recipients, (std::vector<std::string>{"one@example.test", "a@example.test",
                                                  "b@example.test,c@example.test", "four@example.test"}));
  // The log names the refused address together with the server's 550 reply.
  EXPECT_THAT(LogText(), HasSubstr(Format(cstMailNotSended, "gone@example.test (550")));
}

TEST_F(TMailModuleTest, InvalidAddressIsGivenUpAtOnce) {
  LoadModule();
  // BAD is given up at once with count 5, while OK1 goes through.
  Dispatch({{"OK1", "fine@example.test"}, {"BAD", "not an address"}});
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"BAD", 5}}));
  // The host no longer hands it over; it stays reported as given up.
  Dispatch({{"OK2", "fine@example.test"}});
  // BAD is still reported as given up after a dispatch without it, and the peer holds only OK1 and
  // OK2.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"BAD", 5}}));
  EXPECT_EQ(Peer.Received().size(), 2u);
  EXPECT_THAT(LogText(), HasSubstr(Format(cstMailInvalidUserAdr, "not an address")));
}

TEST_F(TMailModuleTest, UnusableRecipientFieldsAreGivenUpAtOnceAndTheRestGoes) {
  LoadModule();
  // As long as the host's column lets it be.
  std::string Long;
  while (Long.size() + 5 <= 100) Long += "x; ;,";
  Dispatch({{"E1", ""}, {"E2", Long}, {"E3", "fine@example.test"}});
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"E1", 5}, {"E2", 5}}));
  EXPECT_EQ(Peer.Received().size(), 1u);
}

struct TFaultCase {
  const char* Name;
  std::vector<std::string> PeerOptions;
  std::vector<TTestLetter> Letters;
  // The report after the first dispatch, and what arrived by then.
  std::map<std::string, int> Reported;
  std::size_t Arrived;
  // Offered again until nothing is reported: what arrived in all.
  std::size_t ArrivedInAll;
};

TEST_F(TMailModuleTest, DeferredLettersWaitTheirTurnAndArriveOnce) {
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  LoadModule();
  // Greylisting defers each recipient's first attempt, so nothing arrives at first and both arrive
  // later. A server that closes after three messages leaves five of six delivered and only C4
  // reported.
  const TFaultCase Cases[] = {
      {"greylisting once per recipient", {"greylist=1"}, {{"G1", "g1@example.test"}, {"G2", "g2@example.test"}},
       {{"G1", 1}, {"G2", 1}}, 0, 2},
      {"closing with 421 after three messages", {"close_after=3"}, Numbered(6, "C"), {{"C4", 1}}, 5, 6},
  };
  for (const TFaultCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case gets its own server and mail directory; the port is written to the file while the
    // module stays loaded, and the next dispatch uses it.
    TSmtpPeer Server(FDir.Path() + Case.Name);
    Server.Start(TPeerTls::ptNone, Case.PeerOptions);
    WriteMailKey("SmtpPort", std::to_string(Server.Port()));
    Dispatch(Case.Letters);
    EXPECT_EQ(Failed(), Case.Reported);
    EXPECT_EQ(Server.Received().size(), Case.Arrived);
    // As the host does: every turn, the letters reported are offered again.
    const auto Again = [&] {
      std::vector<TTestLetter> Reported;
      for (const TTestLetter& Letter : Case.Letters) {
        if (Failed().count(Letter.Id) != 0) Reported.push_back(Letter);
      }
      Dispatch(Reported);
    };
    // Offered again at once, a deferred letter waits for its time.
    Again();
    EXPECT_EQ(Server.Received().size(), Case.Arrived);
    EXPECT_EQ(Failed(), Case.Reported);
    EXPECT_TRUE(WaitFor([&] {
      Again();
      return Failed().empty();
    }));
    std::multiset<std::string> Recipients;
    for (const TReceivedMail& Mail : Server.Received()) Recipients.insert(Mail.Header("rcpt_to"));
    // Equal sizes of the multiset and the set mean no recipient received a letter twice.
    EXPECT_EQ(Recipients.size(), Case.ArrivedInAll);
    EXPECT_EQ(std::set<std::string>(Recipients.begin(), Recipients.end()).size(), Case.ArrivedInAll);
  }
  EXPECT_THAT(LogText(), HasSubstr("; deferred, next attempt in 1 s"));
}

TEST_F(TMailModuleTest, ALetterWhoseReplyNeverCameIsTriedAgainAndTheRunStops) {
  // The peer drops its reply once, so the first letter may have been taken but is not confirmed.
  Peer.Start(TPeerTls::ptNone, {"drop_once=1"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  LoadModule();
  Dispatch(Numbered(3));
  // The server may have taken it: it is not given up, nor the rest lost.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"ID1", 1}, {"ID2", 1}, {"ID3", 1}}));
  // Only the first letter arrived: the run stopped, and the other two are kept with count 1.
  EXPECT_EQ(Peer.Received().size(), 1u);
  EXPECT_THAT(LogText(), HasSubstr("; deferred, next attempt in 1 s"));
  EXPECT_TRUE(WaitFor([&] {
    std::vector<TTestLetter> Reported;
    for (const TTestLetter& Letter : Numbered(3)) {
      if (Failed().count(Letter.Id) != 0) Reported.push_back(Letter);
    }
    Dispatch(Reported);
    return Failed().empty();
  }));
  // Sent again, as a mail server does: the receiver knows it by its
  // Message-ID.
  EXPECT_EQ(Peer.Received().size(), 4u);
}

TEST_F(TMailModuleTest, AServerRefusingEverySessionIsAnOutage) {
  // Every session is refused with 421, which the module treats as an outage, not a per-letter
  // failure.
  Peer.Start(TPeerTls::ptNone, {"busy=1"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  LoadModule();
  Dispatch(Numbered(2), false);
  ASSERT_TRUE(WaitFor([&] { return LogText().find("no dispatch is taken") != std::string::npos; }));
  EXPECT_THAT(LogText(), HasSubstr("421"));
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"ID1", 1}, {"ID2", 1}}));
  EXPECT_FALSE(Module->AccessNewProcess());
}

TEST_F(TMailModuleTest, SlowServerTimesOutAndTheRunEnds) {
  // The peer answers after 4 seconds while both timeouts are 1, so every command times out.
  Peer.Start(TPeerTls::ptNone, {"delay=4"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["ConnectTimeout"] = "1";
  MailKeys["CommandTimeout"] = "1";
  LoadModule();
  Dispatch(Numbered(3));
  // Had the client waited for the server's late answers, all three would be delivered.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"ID1", 1}, {"ID2", 1}, {"ID3", 1}})) << LogText();
}

TEST_F(TMailModuleTest, WhileAWorkerRunsNoNewDispatchAndTerminateEndsIt) {
  // A 30-second delay under a 60-second command timeout keeps the single session busy for the
  // whole test.
  Peer.Start(TPeerTls::ptNone, {"delay=30"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["CommandTimeout"] = "60";
  MailKeys["Sessions"] = "1";
  LoadModule();
  Dispatch(Numbered(2), false);
  EXPECT_FALSE(Module->AccessNewProcess());
  // At work, not held.
  EXPECT_EQ(Module->HoldReason("MAIL"), "");
  // In flight: not reported, so the host does not prepare it again.
  EXPECT_TRUE(Failed().empty());
  // The ID of the first dispatch: the counter 1 formatted as 32 hex digits is 31 zeros and "1".
  Module->Terminate("MAIL", std::string(31, '0') + "1");
  // Ended, and cut short: waited out, the server's answer would have delivered ID1.
  EXPECT_TRUE(Module->AccessNewProcess());
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"ID1", 1}, {"ID2", 1}}));
}

// Whether a client of this machine holds an open connection to Port on
// loopback (the table lists both ends; the client's has Port as its remote).
bool ConnectedTo(int Port) {
  char Remote[8];
  // The port as four upper-case hex digits after a colon, as the table writes it: port 2525 gives
  // ":09DD"; the buffer fits any port up to 65535.
  std::snprintf(Remote, sizeof Remote, ":%04X", Port);
  std::ifstream Table("/proc/net/tcp");
  std::string Line;
  // The first line is the column header.
  std::getline(Table, Line);
  while (std::getline(Table, Line)) {
    std::istringstream Fields(Line);
    std::string Slot, Local, Peer, State;
    Fields >> Slot >> Local >> Peer >> State;
    // Only the last five characters of the remote address are compared, the port part; state "01"
    // is an established connection in this table.
    if (Peer.size() > 5 && Peer.compare(Peer.size() - 5, 5, Remote) == 0 && State == "01") return true;
  }
  return false;
}

TEST_F(TMailModuleTest, UnloadWaitsForTheWorker) {
  Peer.Start(TPeerTls::ptNone, {"delay=30"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["CommandTimeout"] = "60";
  LoadModule();
  Dispatch(Numbered(1), false);
  ASSERT_TRUE(WaitUntil([&] { return ConnectedTo(Peer.Port()); })) << "the worker never reached the server";
  // Destroying the manager unloads the module and must wait for its worker, which closes the
  // connection and logs first.
  Manager.reset();
  EXPECT_FALSE(ConnectedTo(Peer.Port()));
  // The worker wrote its last line and the library is gone: unmapped under a
  // running worker, the process would have crashed.
  EXPECT_FALSE(Mapped("/Protocols/mail.so"));
  // The final summary reports none of the one letter sent.
  EXPECT_THAT(LogText(), HasSubstr(Format(cstSendedMessages, 0, 1)));
}

struct TTlsCase {
  const char* Name;
  TPeerTls Tls;
  bool WithCa;
  bool Verify;
  bool Delivered;
};

TEST_F(TMailModuleTest, StartTlsAndTlsAreVerifiedAgainstTheirAuthority) {
  // Only a missing authority with verification on blocks delivery; with verification off the
  // letter goes through.
  const TTlsCase Cases[] = {
      {"STARTTLS with its authority", TPeerTls::ptStartTls, true, true, true},
      {"STARTTLS without it", TPeerTls::ptStartTls, false, true, false},
      {"TLS with its authority", TPeerTls::ptTls, true, true, true},
      {"TLS without it", TPeerTls::ptTls, false, true, false},
      {"TLS unverified", TPeerTls::ptTls, false, false, true},
  };
  // A refused certificate is an outage: the next probe, a second on, finds
  // the next case's server.
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  MailKeys["RetryDelayLimit"] = "1";
  LoadModule();
  int Delivered = 0;
  for (const TTlsCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Peer.Start(Case.Tls);
    WriteMailKey("SmtpPort", std::to_string(Peer.Port()));
    // SmtpSecurity 1 selects STARTTLS and 2 plain TLS.
    WriteMailKey("SmtpSecurity", Case.Tls == TPeerTls::ptStartTls ? "1" : "2");
    WriteMailKey("CAFile", Case.WithCa ? TestCertificates().CaFile : "");
    WriteMailKey("VerifyCertificate", Case.Verify ? "1" : "0");
    // A refused certificate in the case before leaves the module held; it resumes only once this
    // case's server answers a probe.
    ASSERT_TRUE(WaitIdle(10));
    // Prefixed with the delivered count and named after the case, so every case has its own ID.
    const std::string Id = std::string("T") + std::to_string(Delivered) + Case.Name;
    // A refused certificate holds the module until the next case's server.
    Dispatch({{Id, "secure@example.test"}}, false);
    ASSERT_TRUE(WaitFor([&] {
      // Done once the letter is either reported or one more mail has arrived.
      return Failed().count(Id) != 0 || Peer.Received().size() > static_cast<std::size_t>(Delivered);
    }));
    if (Case.Delivered) ++Delivered;
    EXPECT_EQ(Failed().count(Id), Case.Delivered ? 0u : 1u);
    EXPECT_EQ(Peer.Received().size(), static_cast<std::size_t>(Delivered));
    Failed();
  }
}

TEST_F(TMailModuleTest, AuthenticationWithAWrongPasswordFailsCleanly) {
  Peer.Start(TPeerTls::ptStartTls, {"auth=relay:s3cret"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["SmtpSecurity"] = "1";
  MailKeys["CAFile"] = TestCertificates().CaFile;
  MailKeys["SmtpUser"] = "relay";
  // Stored scrambled, as the settings file keeps passwords.
  MailKeys["SmtpPassword"] = ScrambleText("wrong", ScrambleKey);
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  LoadModule();
  Dispatch({{"P1", "x@example.test"}, {"P2", "y@example.test"}}, false);
  // A refused login is the server's refusal of the session: an outage that
  // counts nothing, and lasts until the password is set right.
  ASSERT_TRUE(WaitFor([&] { return Failed().size() == 2; }));
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"P1", 1}, {"P2", 1}}));
  // Cut at the catalogue text's "%s", so the fixed part is matched whatever the server replied.
  EXPECT_THAT(LogText(), HasSubstr(Before(cstMailConnectError, "%s")));
  ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(), "; next probe in ") >= 1; }));
  EXPECT_FALSE(Module->AccessNewProcess());
  // With the right password the next probe logs in, the hold ends and WaitIdle succeeds.
  WriteMailKey("SmtpPassword", ScrambleText("s3cret", ScrambleKey));
  ASSERT_TRUE(WaitIdle(10));
  Dispatch({{"P1", "x@example.test"}, {"P2", "y@example.test"}});
  EXPECT_TRUE(Failed().empty());
  EXPECT_EQ(Peer.Received().size(), 2u);
}

TEST_F(TMailModuleTest, MissingSettingsAreWrittenBackWithDefaults) {
  // The peer is stopped and no MAIL keys are written, so loading must fill every key with its
  // default.
  Peer.Stop();
  MailKeys.clear();
  LoadModule();
  // The default interval is 60 seconds.
  EXPECT_EQ(Module->GetInterval("MAIL"), 60);
  TIniFile Ini(SettingsFileName);
  for (const char* Key : {"SmtpHost", "SmtpPort", "SmtpSecurity", "VerifyCertificate", "CAFile", "SmtpUser",
                          "SmtpPassword", "SenderAddress", "SenderName", "Period", "PeriodType", "Broadcast",
                          "Logging", "ReadReceipt", "ConnectTimeout", "CommandTimeout", "ResultStatement",
                          "RetryDelayLimit", "RetryLifetime"}) {
    EXPECT_TRUE(Ini.ValueExists("MAIL", Key)) << Key;
  }
  EXPECT_EQ(Ini.ReadString("MAIL", "SmtpPort", ""), "25");
  EXPECT_EQ(Ini.ReadString("MAIL", "RetryDelayLimit", ""), "300");
  EXPECT_EQ(Ini.ReadString("MAIL", "RetryLifetime", ""), "24");
  // PeriodType 0 gives seconds (15), type 1 gives minutes (15 × 60 = 900), and a period that is
  // not a number falls back to 60.
  Ini.WriteString("MAIL", "Period", "15");
  Ini.WriteString("MAIL", "PeriodType", "0");
  EXPECT_EQ(Module->GetInterval("MAIL"), 15);
  Ini.WriteString("MAIL", "PeriodType", "1");
  EXPECT_EQ(Module->GetInterval("MAIL"), 900);
  Ini.WriteString("MAIL", "Period", "soon");
  EXPECT_EQ(Module->GetInterval("MAIL"), 60);
  Ini.WriteString("MAIL", "SmtpPassword", ScrambleText("пароль", ScrambleKey));
  // Loading unscrambles the stored password to its plain text.
  EXPECT_EQ(mail::LoadMailSettings(SettingsFileName).Password, "пароль");
}

}  // namespace
}  // namespace relaybird::test
