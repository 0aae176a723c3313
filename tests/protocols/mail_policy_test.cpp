// The delivery policy of the e-mail module on its own: how an attempt is
// classified, how long a letter and a probe wait, when a letter is given
// up, and how the server list is read. Time is simulated.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "failure_class.h"
#include "failure_registry.h"
#include "outage_hold.h"
#include "retry_policy.h"
#include "server_list.h"

namespace relaybird::test {
namespace {

using namespace std::chrono_literals;
using mail::TFailureClass;

// One classification case: a label printed on failure, the facts of an attempt and the class they
// must yield.
struct TClassCase {
  const char* What;
  mail::TAttemptFacts Facts;
  TFailureClass Class;
};

TEST(MailPolicy, AttemptsAreClassifiedByWhatTheServerSaid) {
  using C = mail::TSmtpCommand;
  // Each reply pairs a recipient with the server's text; the A and B variants differ only in the
  // address, so cases can give two recipients the same refusal.
  const mail::TRecipientReply UnknownA{"a@x", "550 5.1.1 <a@x>: Recipient address rejected: User unknown"};
  const mail::TRecipientReply UnknownB{"b@x", "550 5.1.1 <b@x>: Recipient address rejected: User unknown"};
  const mail::TRecipientReply GoneA{"a@x", "550 5.1.0 <a@x>: Recipient address rejected: User unknown"};
  const mail::TRecipientReply GoneB{"b@x", "550 5.1.0 <b@x>: Recipient address rejected: User unknown"};
  const mail::TRecipientReply BadA{"a@x", "550 5.1.10 RESOLVER.ADR.RecipientNotFound; not found"};
  const mail::TRecipientReply BadB{"b@x", "550 5.1.10 RESOLVER.ADR.RecipientNotFound; not found"};
  const mail::TRecipientReply DisabledA{"a@x", "550 5.2.1 <a@x>: Recipient address rejected: Mailbox disabled"};
  const mail::TRecipientReply DisabledB{"b@x", "550 5.2.1 <b@x>: Recipient address rejected: Mailbox disabled"};
  const mail::TRecipientReply GreyA{"a@x", "450 4.2.0 <a@x>: Recipient address rejected: Greylisted"};
  const mail::TRecipientReply FullA{"a@x", "552 5.2.2 <a@x>: Recipient address rejected: Mailbox full"};
  // Though given to a recipient, this reply rejects the sender, and the case using it expects a
  // refusal of us rather than of the address.
  const mail::TRecipientReply SenderA{"a@x", "553 5.7.1 <n@y>: Sender address rejected: not owned by user"};
  const mail::TRecipientReply RelayA{"a@x", "554 <a@x>: Relay access denied"};
  const mail::TRecipientReply RelayB{"b@x", "554 <b@x>: Relay access denied"};
  // Postfix's answer to an access map's REJECT of a recipient.
  const mail::TRecipientReply BlockedA{"a@x", "554 5.7.1 <a@x>: Recipient address rejected: Access denied"};
  const mail::TRecipientReply BlockedB{"b@x", "554 5.7.1 <b@x>: Recipient address rejected: Access denied"};
  const mail::TRecipientReply DeniedA{"a@x", "554 5.7.1 <a@x>: Relay access denied"};
  // HostA names the client host and NamedA names our sender n@y; both turn a recipient refusal
  // into a refusal of us.
  const mail::TRecipientReply HostA{"a@x", "554 5.7.1 Service unavailable; Client host [127.0.0.1] blocked"};
  const mail::TRecipientReply NamedA{"a@x", "554 5.7.1 <n@y>: rejected by policy"};
  const mail::TRecipientReply LoginA{"a@x", "530 5.7.0 <a@x>: Recipient address rejected: Authentication required"};
  // Read across the cases, each fact list gives the curl result, the SMTP command reached, the
  // last reply, whether the attempt was stopped, the recipient count and the refused recipients'
  // replies, some adding the sender and earlier refusals. Failures at connect, greeting, STARTTLS
  // or AUTH are outages unless stopped; 5xx at MAIL FROM is a refusal of us; a relay or access
  // refusal of every recipient, or one seen earlier for another recipient, is a refusal of us,
  // while address statuses such as 5.1.1, 5.1.0, 5.1.10 and 5.2.1 stay permanent.
  const TClassCase Cases[] = {
      {"taken", {CURLE_OK, C::scEndOfData, "250 2.0.0 Ok", false, 1, {}}, TFailureClass::fcDelivered},
      {"taken by one of two", {CURLE_OK, C::scEndOfData, "250 2.0.0 Ok", false, 2, {UnknownA}},
       TFailureClass::fcDelivered},
      {"connection refused", {CURLE_COULDNT_CONNECT, C::scGreeting, "", false, 1, {}}, TFailureClass::fcOutage},
      {"no such host", {CURLE_COULDNT_RESOLVE_HOST, C::scGreeting, "", false, 1, {}}, TFailureClass::fcOutage},
      {"connect timeout", {CURLE_OPERATION_TIMEDOUT, C::scGreeting, "", false, 1, {}}, TFailureClass::fcOutage},
      {"TLS handshake", {CURLE_SSL_CONNECT_ERROR, C::scStartTls, "220 2.0.0 Ready", false, 1, {}},
       TFailureClass::fcOutage},
      {"certificate", {CURLE_PEER_FAILED_VERIFICATION, C::scStartTls, "220 2.0.0 Ready", false, 1, {}},
       TFailureClass::fcOutage},
      {"STARTTLS not offered", {CURLE_USE_SSL_FAILED, C::scEhlo, "250 SMTPUTF8", false, 1, {}},
       TFailureClass::fcOutage},
      {"login refused", {CURLE_LOGIN_DENIED, C::scAuth, "535 5.7.8 Error: authentication failed", false, 1, {}},
       TFailureClass::fcOutage},
      {"421 at greeting", {CURLE_WEIRD_SERVER_REPLY, C::scGreeting, "421 4.3.2 busy", false, 1, {}},
       TFailureClass::fcOutage},
      {"554 at greeting", {CURLE_WEIRD_SERVER_REPLY, C::scGreeting, "554 5.7.1 go away", false, 1, {}},
       TFailureClass::fcOutage},
      {"login required at MAIL FROM", {CURLE_SEND_ERROR, C::scMailFrom, "530 5.7.0 Authentication required", false,
                                       1, {}},
       TFailureClass::fcRefusedUs},
      {"sender refused at MAIL FROM", {CURLE_SEND_ERROR, C::scMailFrom,
                                       "553 5.7.1 <n@y>: Sender address rejected: not owned by user", false, 1, {}},
       TFailureClass::fcRefusedUs},
      {"sender malformed", {CURLE_SEND_ERROR, C::scMailFrom, "501 5.1.7 Bad sender address syntax", false, 1, {}},
       TFailureClass::fcRefusedUs},
      {"sender deferred", {CURLE_SEND_ERROR, C::scMailFrom, "451 4.3.0 try later", false, 1, {}},
       TFailureClass::fcTransient},
      {"host deferred by policy at MAIL FROM",
       {CURLE_SEND_ERROR, C::scMailFrom, "450 4.7.25 Client host rejected: cannot find your hostname", false, 1, {}},
       TFailureClass::fcRefusedUs},
      {"sender refused at RCPT", {CURLE_SEND_ERROR, C::scRcpt, SenderA.Reply, false, 1, {SenderA}},
       TFailureClass::fcRefusedUs},
      {"login required at RCPT", {CURLE_SEND_ERROR, C::scRcpt, LoginA.Reply, false, 1, {LoginA}},
       TFailureClass::fcRefusedUs},
      {"the same refusal of two recipients", {CURLE_SEND_ERROR, C::scRcpt, RelayB.Reply, false, 2, {RelayA, RelayB}},
       TFailureClass::fcRefusedUs},
      {"that refusal of one recipient", {CURLE_SEND_ERROR, C::scRcpt, RelayA.Reply, false, 1, {RelayA}},
       TFailureClass::fcPermanent},
      {"a recipient refused by an access map", {CURLE_SEND_ERROR, C::scRcpt, BlockedA.Reply, false, 1, {BlockedA}},
       TFailureClass::fcPermanent},
      {"relaying to one recipient denied", {CURLE_SEND_ERROR, C::scRcpt, DeniedA.Reply, false, 1, {DeniedA}},
       TFailureClass::fcPermanent},
      {"the same recipient refused again", {CURLE_SEND_ERROR, C::scRcpt, BlockedA.Reply, false, 1, {BlockedA}, "n@y",
                                            {BlockedA}},
       TFailureClass::fcPermanent},
      {"that refusal of another recipient earlier", {CURLE_SEND_ERROR, C::scRcpt, BlockedA.Reply, false, 1,
                                                      {BlockedA}, "n@y", {UnknownB, BlockedB}},
       TFailureClass::fcRefusedUs},
      {"our host refused at RCPT", {CURLE_SEND_ERROR, C::scRcpt, HostA.Reply, false, 1, {HostA}},
       TFailureClass::fcRefusedUs},
      {"our sender named at RCPT", {CURLE_SEND_ERROR, C::scRcpt, NamedA.Reply, false, 1, {NamedA}, "n@y"},
       TFailureClass::fcRefusedUs},
      {"the only recipient unknown", {CURLE_SEND_ERROR, C::scRcpt, UnknownA.Reply, false, 1, {UnknownA}},
       TFailureClass::fcPermanent},
      {"both unknown", {CURLE_SEND_ERROR, C::scRcpt, UnknownB.Reply, false, 2, {UnknownA, UnknownB}},
       TFailureClass::fcPermanent},
      {"unknown after another unknown", {CURLE_SEND_ERROR, C::scRcpt, UnknownA.Reply, false, 1, {UnknownA}, "n@y",
                                         {UnknownB}},
       TFailureClass::fcPermanent},
      // Address statuses of other details (Exchange's 5.1.10, 5.1.0 as Postfix passes it on).
      {"both unknown behind another relay", {CURLE_SEND_ERROR, C::scRcpt, GoneB.Reply, false, 2, {GoneA, GoneB}},
       TFailureClass::fcPermanent},
      {"both unknown to Exchange", {CURLE_SEND_ERROR, C::scRcpt, BadB.Reply, false, 2, {BadA, BadB}},
       TFailureClass::fcPermanent},
      {"both mailboxes disabled", {CURLE_SEND_ERROR, C::scRcpt, DisabledB.Reply, false, 2, {DisabledA, DisabledB}},
       TFailureClass::fcPermanent},
      {"greylisted", {CURLE_SEND_ERROR, C::scRcpt, GreyA.Reply, false, 1, {GreyA}}, TFailureClass::fcTransient},
      {"one greylisted, one unknown", {CURLE_SEND_ERROR, C::scRcpt, UnknownB.Reply, false, 2, {GreyA, UnknownB}},
       TFailureClass::fcTransient},
      {"mailbox full for now", {CURLE_SEND_ERROR, C::scRcpt, "452 4.2.2 full", false, 1, {{"a@x", "452 4.2.2 full"}}},
       TFailureClass::fcTransient},
      {"552 to RCPT", {CURLE_SEND_ERROR, C::scRcpt, FullA.Reply, false, 1, {FullA}}, TFailureClass::fcTransient},
      {"DATA refused", {CURLE_SEND_ERROR, C::scData, "554 5.5.1 Error: no valid recipients", false, 1, {}},
       TFailureClass::fcPermanent},
      {"end of data refused", {CURLE_WEIRD_SERVER_REPLY, C::scEndOfData, "552 5.3.4 Message too big", false, 1, {}},
       TFailureClass::fcPermanent},
      {"content refused by policy", {CURLE_WEIRD_SERVER_REPLY, C::scEndOfData, "554 5.7.1 spam", false, 1, {}},
       TFailureClass::fcPermanent},
      {"end of data deferred", {CURLE_WEIRD_SERVER_REPLY, C::scEndOfData, "451 4.3.0 later", false, 1, {}},
       TFailureClass::fcTransient},
      {"421 in the session", {CURLE_SEND_ERROR, C::scRcpt, "421 4.4.2 timeout", false, 1, {}},
       TFailureClass::fcTransient},
      {"timeout in the session", {CURLE_OPERATION_TIMEDOUT, C::scRcpt, "", false, 1, {}},
       TFailureClass::fcTransient},
      {"dropped after the data", {CURLE_RECV_ERROR, C::scEndOfData, "", false, 1, {}}, TFailureClass::fcTransient},
      {"nothing back after DATA", {CURLE_GOT_NOTHING, C::scData, "354 go ahead", false, 1, {}},
       TFailureClass::fcTransient},
      {"stopped", {CURLE_ABORTED_BY_CALLBACK, C::scEndOfData, "", true, 1, {}}, TFailureClass::fcStopped},
      {"stopped before a session", {CURLE_ABORTED_BY_CALLBACK, C::scGreeting, "", true, 1, {}},
       TFailureClass::fcStopped},
  };
  // Further rules the cases fix: a 4xx recipient reply, greylisting included, makes the attempt
  // transient even beside an unknown address; 552 at RCPT is transient; 5xx at DATA or after the
  // data is permanent and 4xx there transient; 421, timeouts and dropped connections inside a
  // session are transient; a stopped attempt is fcStopped at any stage.
  for (const TClassCase& Case : Cases) {
    EXPECT_EQ(mail::ClassifyAttempt(Case.Facts), Case.Class) << Case.What;
  }
}

// RetryDelay doubles the period with each failure up to the limit: 60, 120, 240, then 300 s, and a
// count of 1000000 still gives 300 s.
TEST(MailPolicy, WaitsDoubleFromOnePeriodUpToTheLimit) {
  const mail::TRetryPolicy Policy{60s, 300s, 24h};
  const std::chrono::seconds Expected[] = {60s, 120s, 240s, 300s, 300s};
  for (int Failures = 1; Failures <= 5; ++Failures) {
    EXPECT_EQ(mail::RetryDelay(Failures, Policy), Expected[Failures - 1]) << Failures;
  }
  EXPECT_EQ(mail::RetryDelay(1000000, Policy), 300s);
  // A period of 0 (sent at every turn) still waits a second; a limit below
  // the period wins.
  EXPECT_EQ(mail::RetryDelay(1, {0s, 300s, 24h}), 1s);
  // With a zero period the base is 1 s, so failures wait 1, 2, 4 s and the third gives 4 s.
  EXPECT_EQ(mail::RetryDelay(3, {0s, 300s, 24h}), 4s);
  EXPECT_EQ(mail::RetryDelay(1, {600s, 300s, 24h}), 300s);
}

TEST(MailPolicy, ADeferredLetterWaitsIsReportedBelowTheHostsLimitAndIsGivenUpAfterItsLifetime) {
  mail::TFailureRegistry Letters;
  // A one-hour lifetime with 60 s doubling to 300 s: the letter is deferred at 0, 60, 180, 420 s
  // and then every 300 s up to 3420 s, 14 times, and the deferral at 3720 s gives it up.
  const mail::TRetryPolicy Policy{60s, 300s, 1h};
  const mail::TMailTime Start{};
  mail::TMailTime Now = Start;
  int Failures = 0;
  // Deferred again at each due time: well past the host's count of 5
  // while the lifetime lasts.
  while (Now - Start <= 1h) {
    Letters.Begin({"A"});
    EXPECT_EQ(Letters.Report(), "");  // in flight
    ASSERT_TRUE(Letters.Due("A", Now));
    const auto Deferral = Letters.Defer("A", Now, Policy);
    EXPECT_EQ(Deferral.Count, ++Failures);
    ASSERT_FALSE(Deferral.GivenUp) << Failures;
    // The reported count stops at 4 while the letter waits, below the host's 5 that means given
    // up; Count still holds the true number, up to 14.
    EXPECT_EQ(Letters.Report(), "A\r\n" + std::to_string(std::min(Failures, 4)) + "\r\n");
    // Offered again before its time, it is left alone and still reported.
    Letters.Begin({"A"});
    // One second before the delay ends the letter is not due, and Keep leaves its count untouched.
    EXPECT_FALSE(Letters.Due("A", Now + Deferral.Delay - 1s));
    Letters.Keep("A");
    EXPECT_EQ(Letters.Count("A"), Failures);
    Now += Deferral.Delay;
  }
  EXPECT_EQ(Failures, 14);  // 60 + 120 + 240 + 11 × 300 s
  Letters.Begin({"A"});
  const auto Last = Letters.Defer("A", Now, Policy);
  EXPECT_TRUE(Last.GivenUp);
  // Only after the lifetime does the report carry 5.
  EXPECT_EQ(Letters.Report(), "A\r\n5\r\n");
}

TEST(MailPolicy, LettersTheServerNeverSawWaitUncountedAndDeliveredOnesLeaveTheReport) {
  mail::TFailureRegistry Letters;
  const mail::TRetryPolicy Policy{60s, 300s, 24h};
  const mail::TMailTime Now{};
  // Here each of the four letters of the turn ends in a different way: kept, deferred, delivered
  // or given up.
  Letters.Begin({"HELD", "DEFERRED", "SENT", "REFUSED"});
  Letters.Keep("HELD");
  Letters.Defer("DEFERRED", Now, Policy);
  Letters.Delivered("SENT");
  Letters.GiveUp("REFUSED");
  // Ids come out in alphabetical order, not the order given to Begin; SENT is gone, the given-up
  // letter shows 5, and HELD shows 1 though its own count is 0.
  EXPECT_EQ(Letters.Report(), "DEFERRED\r\n1\r\nHELD\r\n1\r\nREFUSED\r\n5\r\n");
  // An outage does not add to what a letter counted.
  for (int Turn = 0; Turn < 10; ++Turn) {
    Letters.Begin({"DEFERRED", "HELD"});
    Letters.Keep("DEFERRED");
    Letters.Keep("HELD");
  }
  // Ten turns of Keep leave both counts as they were.
  EXPECT_EQ(Letters.Count("DEFERRED"), 1);
  EXPECT_EQ(Letters.Count("HELD"), 0);
  // Recipients that have the letter are not sent it again.
  Letters.Begin({"DEFERRED"});
  // The recipients passed to Defer are stored for the letter, and a later Keep does not clear
  // them.
  Letters.Defer("DEFERRED", Now, Policy, {"b@x"});
  EXPECT_EQ(Letters.DeferredRecipients("DEFERRED"), std::vector<std::string>{"b@x"});
  Letters.Begin({"DEFERRED"});
  Letters.Keep("DEFERRED");
  EXPECT_EQ(Letters.DeferredRecipients("DEFERRED"), std::vector<std::string>{"b@x"});
  Letters.Begin({"HELD", "DEFERRED"});
  Letters.Delivered("HELD");
  Letters.Delivered("DEFERRED");
  // Delivered removes both letters from the report; the given-up one stays.
  EXPECT_EQ(Letters.Report(), "REFUSED\r\n5\r\n");
}

TEST(MailPolicy, AnOutageHoldsUntilAProbeSucceedsWithProbesBackingOff) {
  // A hold starts at one period: the first probe is due 10 s after Begin, and NextProbe is empty
  // while nothing is held.
  mail::TOutageHold Hold;
  const mail::TRetryPolicy Policy{10s, 60s, 24h};
  const mail::TMailTime Start{};
  EXPECT_FALSE(Hold.Held());
  EXPECT_FALSE(Hold.NextProbe());
  Hold.Begin(Start, Policy);
  EXPECT_TRUE(Hold.Held());
  EXPECT_EQ(Hold.NextProbe(), Start + 10s);
  // A second worker seeing the same outage keeps the schedule.
  Hold.Begin(Start + 5s, Policy);
  EXPECT_EQ(Hold.NextProbe(), Start + 10s);
  mail::TMailTime Now = Start + 10s;
  // Each failed probe doubles the wait from 10 s, capped at the 60 s limit, and moves NextProbe to
  // now plus that wait.
  for (const std::chrono::seconds Expected : {20s, 40s, 60s, 60s}) {
    EXPECT_EQ(Hold.ProbeFailed(Now, Policy), Expected);
    Now += Expected;
    EXPECT_EQ(Hold.NextProbe(), Now);
  }
  // End clears the hold and its backoff, so the next Begin waits one period again.
  Hold.End();
  EXPECT_FALSE(Hold.Held());
  // The next outage starts again from one period.
  Hold.Begin(Now, Policy);
  EXPECT_EQ(Hold.NextProbe(), Now + 10s);
}

TEST(MailPolicy, ARefusalThatComesBackAfterAPassingProbeGoesOnBackingOff) {
  mail::TOutageHold Hold;
  const mail::TRetryPolicy Policy{10s, 60s, 24h};
  const std::string Sender = "553 5.7.1 <n@y>: Sender address rejected: not owned by user";
  mail::TMailTime Now{};
  // The same refusal coming back after End continues the backoff 10, 20, 40, 60, 60 s instead of
  // restarting.
  for (const std::chrono::seconds Expected : {10s, 20s, 40s, 60s, 60s}) {
    // Only the first is news.
    EXPECT_EQ(Hold.Begin(Now, Policy, Sender), Expected == 10s);
    EXPECT_EQ(Hold.Refusal(), Sender);
    EXPECT_EQ(Hold.NextProbe(), Now + Expected);
    Now += Expected;
    Hold.End();
    // End clears the stored refusal text.
    EXPECT_EQ(Hold.Refusal(), "");
  }
  // Another refusal, or an outage, starts from one period.
  EXPECT_TRUE(Hold.Begin(Now, Policy, "530 5.7.0 Authentication required"));
  EXPECT_EQ(Hold.NextProbe(), Now + 10s);
  Hold.End();
  Hold.Begin(Now, Policy);
  EXPECT_EQ(Hold.NextProbe(), Now + 10s);
}

TEST(MailPolicy, AProberWaitingForAHoldWakesWhenItsProbeIsDueOrItIsStopped) {
  mail::TOutageHold Hold;
  std::stop_source Stop;
  // WaitForProbe blocks until the probe 1 s out is due and then returns true.
  Hold.Begin(mail::TMailClock::now(), {1s, 1s, 1h});
  const auto Before = mail::TMailClock::now();
  EXPECT_TRUE(Hold.WaitForProbe(Stop.get_token()));
  EXPECT_GE(mail::TMailClock::now() - Before, 900ms);
  // With no hold left, the second wait ends when the stop is requested 50 ms later and returns
  // false; the jthread joins when the test ends.
  Hold.End();
  std::jthread Stopper([&Stop] {
    std::this_thread::sleep_for(50ms);
    Stop.request_stop();
  });
  EXPECT_FALSE(Hold.WaitForProbe(Stop.get_token()));
}

// One parsing case: the configured text and the host:port strings expected back.
struct TServerCase {
  const char* Field;
  std::vector<std::string> Servers;
};

TEST(MailPolicy, TheServerListIsReadInOrderWithDefaultPorts) {
  // Entries may be split by commas, semicolons or spaces, empty entries are dropped, port 25 is
  // added where none is given, bare or bracketed IPv6 addresses come back bracketed, and non-ASCII
  // names are kept as written.
  const TServerCase Cases[] = {
      {"smtp.example.com", {"smtp.example.com:25"}},
      {"relay1.example.com, relay2.example.com:587", {"relay1.example.com:25", "relay2.example.com:587"}},
      {" a.example;b.example:2525  c.example ", {"a.example:25", "b.example:2525", "c.example:25"}},
      {"127.0.0.1:2525,,", {"127.0.0.1:2525"}},
      {"::1", {"[::1]:25"}},
      {"[2001:db8::1]:587, [::1]", {"[2001:db8::1]:587", "[::1]:25"}},
      {"почта.example.рф", {"почта.example.рф:25"}},
  };
  for (const TServerCase& Case : Cases) {
    std::vector<std::string> Servers;
    for (const mail::TSmtpServer& Server : mail::ParseServerList(Case.Field, 25)) Servers.push_back(Server.Text());
    EXPECT_EQ(Servers, Case.Servers) << Case.Field;
  }
  // Each of these throws std::invalid_argument: an empty list, a port of 0, above 65535, with
  // trailing letters or left empty, an unclosed bracket or text after one, and a user part, path
  // or query.
  for (const char* Bad : {"", " , ", "host:0", "host:65536", "host:25x", "host:", "[::1", "[::1]x",
                          "user@host", "host/path", "host?x", "[::1]:99999"}) {
    EXPECT_THROW(mail::ParseServerList(Bad, 25), std::invalid_argument) << Bad;
  }
}

}  // namespace
}  // namespace relaybird::test
