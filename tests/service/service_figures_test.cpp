// What the service tells about itself: the journal copy of its lines, the
// status line, and the metrics it serves, against what the recording module
// was handed and reported.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "database_fixture.h"
#include "diagnostics/journal.h"
#include "loopback.h"
#include "relaybird/ini_file.h"
#include "relaybird/ora_session.h"
#include "service/failure_tally.h"
#include "service/metrics_exposer.h"
#include "service/service_lock.h"
#include "service/service_status.h"
#include "service_fixture.h"

namespace relaybird {

// Readable fields in a failure message.
void PrintTo(const TJournalFields& Fields, std::ostream* Out) {
  *Out << "{connection " << Fields.Connection << ", service \"" << Fields.Service << "\", process id \""
       << Fields.ProcessID << "\"}";
}

namespace test {
namespace {

// Journal sink that keeps every entry it is sent. Send and Entries both take FLock, so an entry
// sent from another thread never overlaps a read by the test.
class TRecordingJournal : public TJournal {
 public:
  void Send(const TJournalEntry& Entry) override {
    std::lock_guard<std::mutex> Guard(FLock);
    FEntries.push_back(Entry);
  }
  // Returns a copy taken under the lock, so the caller can iterate it while further entries keep
  // arriving.
  std::vector<TJournalEntry> Entries() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FEntries;
  }

 private:
  std::mutex FLock;
  std::vector<TJournalEntry> FEntries;
};

class TServiceFiguresTest : public TServiceFixture {
 protected:
  // Installs the recorder module, opens a session of the fixture's own to the intake database, and
  // empties the three notice tables, so each test counts only the rows it inserts. Without the
  // database the test is skipped, or fails when UnderCi holds; GTEST_SKIP in SetUp keeps the body
  // from running.
  void SetUp() override {
    TServiceFixture::SetUp();
    Install("rb_recorder");
    Database = NewFixtureSession();
    Database->SetServer(IntakeServer);
    Database->SetSchema(IntakeSchema);
    try {
      Database->Connect();
    } catch (const std::exception& Error) {
      if (UnderCi()) FAIL() << Error.what();
      GTEST_SKIP() << "No test database: " << Error.what();
    }
    for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification"}) {
      ExecSql(*Database, std::string("delete from ") + Table);
    }
    SetModuleEnv("RB_INTERVAL", "60");
  }
  void TearDown() override {
    // Drops the journal the test set, so that later tests, each with a fresh fixture, do not send
    // into this test's recorder.
    SetJournal(nullptr);
    TServiceFixture::TearDown();
  }
  // Inserts Count rows in one statement, one per value of generate_series. Each trn_guid is Prefix
  // followed by the number zero-padded to 30 digits, e.g. "FC" and i = 7 give "FC", 29 zeros and
  // 7. Every guid within a call is therefore distinct, and the prefix keeps one test's rows apart
  // from another's.
  void AddClientNotices(const char* Prefix, int Count) {
    ExecSql(*Database, std::string("insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, "
                                   "notice_email) select '") +
                           Prefix + "' || lpad(i::text, 30, '0'), 1, 1001, 5, 'a@b.example' "
                           "from generate_series(1, " + std::to_string(Count) + ") i");
  }
  // Same guid scheme for the issuer table, with a fixed issuer id, name, notice type and address.
  void AddIssuerNotices(const char* Prefix, int Count) {
    ExecSql(*Database, std::string("insert into qx_notice_emitent (trn_guid, emitent_id, emitent_name, "
                                   "notice_type, notice_email) select '") +
                           Prefix + "' || lpad(i::text, 30, '0'), 501, 'АО', 3, 'ir@b.example' "
                           "from generate_series(1, " + std::to_string(Count) + ") i");
  }
  // One intake connection and the module with ID RECORDER switched on; the metrics address is
  // written into [Service] only after Configure has produced the file.
  void ConfigureWithMetrics(const std::string& Address) {
    Configure(0, 1, 10, {ConnectionEntry(IntakeServer, IntakeSchema)}, {"RECORDER"});
    TIniFile(SettingsFile()).WriteString("Service", "MetricsAddress", Address);
  }
  // Rows and Execute calls the recorder saw, per service.
  struct TReceived {
    int Rows = 0;
    int Executes = 0;
    std::string ProcessID;  // of the last Initialize
  };
  // Walks the recorder's calls in order. An Initialize call with at least four elements makes the
  // service in element 2 current and records the process id in element 3; each later "row" call
  // counts for the current service, and a row seen before any Initialize falls under the empty
  // name. Execute calls name their service in element 2 themselves. For Initialize ALPHA, row,
  // row, Initialize BETA, row, the result is ALPHA 2 rows and BETA 1.
  std::map<std::string, TReceived> Received() const {
    std::map<std::string, TReceived> Result;
    std::string Current;
    for (const std::vector<std::string>& Call : Calls()) {
      if (Call.size() > 3 && Call[1] == "Initialize") {
        Current = Call[2];
        Result[Current].ProcessID = Call[3];
      }
      if (Call.size() > 1 && Call[1] == "row") ++Result[Current].Rows;
      if (Call.size() > 2 && Call[1] == "Execute") ++Result[Call[2]].Executes;
    }
    return Result;
  }

  // Used only by the fixture to clear and fill the notice tables, apart from the service's own
  // connections.
  std::unique_ptr<TOraSession> Database;
};

// A line of the exposition text, e.g. `relaybird_connection_up{connection="0"} 1`.
bool HasSample(const std::string& Text, const std::string& Sample) {
  // Matches Sample as a whole line: either after a newline and followed by one, or at the very
  // start of Text and followed by a newline. So "x 1" is found in "a 2\nx 1\n" but not in "x
  // 10\n", and a last line without a trailing newline is never matched.
  return Text.find("\n" + Sample + "\n") != std::string::npos || Text.rfind(Sample + "\n", 0) == 0;
}

TEST_F(TServiceFiguresTest, StatusMetricsAndJournalFollowWhatTheModuleWasHandedAndReported) {
  // 22 + 2 = 24 notices: the 24 of the status line below and the 20 + 4 of the per-service split.
  AddClientNotices("FC", 22);
  AddIssuerNotices("FE", 2);
  // One letter failed once, one refused for good (its count at the limit at
  // once): two letters reported failed, one given up.
  SetModuleEnv("RB_FAILED_TEXT", "XX000000000000000000000000000001\r\n1\r\nXX000000000000000000000000000002\r\n5");
  const int Port = FreePort();
  ConfigureWithMetrics("127.0.0.1:" + std::to_string(Port));
  auto Journal = std::make_shared<TRecordingJournal>();
  // Set before Start, so lines from the very start of the service reach the recorder.
  SetJournal(Journal);

  Start();

  // ALPHA goes first and takes twenty letters, BETA the other four.
  const std::map<std::string, TReceived> Got = Received();
  // ASSERT ends the test when the split differs, because several expected samples below are built
  // from these counts.
  ASSERT_EQ(Got.at("ALPHA").Rows, 20);
  ASSERT_EQ(Got.at("BETA").Rows, 4);

  ASSERT_FALSE(Statuses.empty());
  // The last dispatch is shown as dd.mm.yyyy hh:mm:ss.
  EXPECT_TRUE(std::regex_match(Statuses.back(),
                               std::regex("1 of 1 connections up; 24 letters handed over, 2 failures reported "
                                          "since start; last dispatch \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d")))
      << Statuses.back();

  // A dispatch holds ServiceLock while it reads the sources: a scrape must
  // not wait for it.
  std::string Metrics;
  {
    // This thread holds ServiceLock while a second thread scrapes. If answering /metrics needed
    // that lock, the answer could not come while it is held here.
    std::lock_guard<std::recursive_mutex> Dispatching(ServiceLock);
    std::thread Scrape([&] { Metrics = HttpGet(Port, "/metrics", 5); });
    Scrape.join();
  }
  ASSERT_FALSE(Metrics.empty()) << "no answer from the metrics server";
  // Each entry is a whole exposition line with its value. The per-service letter and dispatch
  // counts come from what the recorder saw, so the metrics must agree with the module's own
  // record.
  for (const std::string& Sample : {
           std::string("relaybird_connection_up{connection=\"0\"} 1"),
           std::string("relaybird_connection_attempts{connection=\"0\"} 1"),
           std::string("relaybird_connection_lease{connection=\"0\",state=\"off\"} 1"),
           std::string("relaybird_connection_lease{connection=\"0\",state=\"held\"} 0"),
           std::string("relaybird_notices_read_total{source=\"ecfil083\",connection=\"0\"} 22"),
           std::string("relaybird_notices_read_total{source=\"qx_notice_emitent\",connection=\"0\"} 2"),
           std::string("relaybird_notices_read_total{source=\"qx_mngr_notification\",connection=\"0\"} 0"),
           "relaybird_letters_handed_over_total{service=\"ALPHA\",connection=\"0\"} " +
               std::to_string(Got.at("ALPHA").Rows),
           "relaybird_letters_handed_over_total{service=\"BETA\",connection=\"0\"} " +
               std::to_string(Got.at("BETA").Rows),
           "relaybird_dispatches_total{service=\"ALPHA\",connection=\"0\"} " +
               std::to_string(Got.at("ALPHA").Executes),
           std::string("relaybird_failures_reported_total{service=\"ALPHA\"} 2"),
           std::string("relaybird_failures_reported_total{service=\"BETA\"} 0"),
           std::string("relaybird_letters_given_up_total{service=\"ALPHA\"} 1"),
           std::string("relaybird_failed_letters_waiting{service=\"BETA\"} 1"),
           std::string("# TYPE relaybird_letters_handed_over_total counter"),
           std::string("# TYPE process_resident_memory_bytes gauge"),
       }) {
    EXPECT_TRUE(HasSample(Metrics, Sample)) << Sample << "\n" << Metrics;
  }
  // The dashboard and the alerts the package ships ask only for what is served.
  for (const char* Shipped : {"relaybird-grafana.json", "relaybird-alerts.yml"}) {
    // RELAYBIRD_SOURCE_DIR is a compile-time path to the source tree, so the files checked are
    // those that ship.
    const std::string Text = ReadFileBytes(std::string(RELAYBIRD_SOURCE_DIR "/packaging/monitoring/") + Shipped);
    ASSERT_FALSE(Text.empty()) << Shipped;
    const std::regex Name("relaybird_[a-z_]+");
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Name); It != std::sregex_iterator(); ++It) {
      // Every relaybird_ name found in a shipped file needs a "# TYPE name " line in the scrape.
      // The trailing space stops a shipped name from matching only the front of a longer served
      // name.
      EXPECT_NE(Metrics.find("# TYPE " + It->str() + " "), std::string::npos) << Shipped << ": " << It->str();
    }
  }
  std::smatch Last;
  // The leading newline ties the match to the start of a line; the group captures the seconds
  // value.
  ASSERT_TRUE(std::regex_search(Metrics, Last, std::regex("\nrelaybird_last_dispatch_timestamp_seconds (\\d+)")));
  // Compared with the real wall clock, not the fixture's manual clock, within a minute.
  EXPECT_NEAR(std::stod(Last[1]), static_cast<double>(std::time(nullptr)), 60);

  // The journal got the service's lines with their fields.
  const std::vector<TJournalEntry> Entries = Journal->Entries();
  const auto Handed = std::find_if(Entries.begin(), Entries.end(), [](const TJournalEntry& E) {
    // rfind(..., 0) == 0 is a prefix test, so text after the list line may vary.
    return E.Message.rfind("[#0] BETA. Получен список новых сообщений", 0) == 0;
  });
  ASSERT_NE(Handed, Entries.end());
  EXPECT_EQ(Handed->Priority, TJournalPriority::Info);
  // Connection 0, service BETA, and the process id the recorder got in BETA's last Initialize.
  EXPECT_EQ(Handed->Fields, (TJournalFields{0, "BETA", Got.at("BETA").ProcessID}));
  EXPECT_TRUE(std::any_of(Entries.begin(), Entries.end(), [](const TJournalEntry& E) {
    // The connection's own line carries connection 0 but no service.
    return E.Message.rfind("[#0] Установлено соединение с Oracle", 0) == 0 && E.Fields.Connection == 0 &&
           E.Fields.Service.empty() && E.Priority == TJournalPriority::Info;
  }));
  // The given-up letter, once, above the daily lines; the other one waits.
  std::vector<TJournalEntry> Warnings;
  // Exactly one Warning entry is expected: the letter at the limit. The letter that failed once
  // logs nothing at this priority. That entry has connection -1 and an empty process id.
  std::copy_if(Entries.begin(), Entries.end(), std::back_inserter(Warnings),
               [](const TJournalEntry& E) { return E.Priority == TJournalPriority::Warning; });
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_EQ(Warnings[0].Message,
            "ALPHA. Письмо XX000000000000000000000000000002 снято с отправки (счетчик неудач модуля: 5); "
            "больше не готовится");
  EXPECT_EQ(Warnings[0].Fields, (TJournalFields{-1, "ALPHA", ""}));

  Stop();
  // After Stop nothing listens on the port any more, and HttpGet returns empty text.
  EXPECT_EQ(HttpGet(Port, "/metrics", 2), "") << "still served after the stop";
}

TEST_F(TServiceFiguresTest, ALostConnectionIsAnErrorInTheJournalAndDownInTheStatus) {
  // The server name is one the tests treat as unreachable, so the status counts 0 of 1 up with no
  // dispatch, and the journal gets the connection error line at Error priority.
  Configure(0, 1, 10, {ConnectionEntry("KOBALTIX_DOWN", IntakeSchema)}, {"RECORDER"});
  auto Journal = std::make_shared<TRecordingJournal>();
  SetJournal(Journal);
  Start();
  EXPECT_EQ(LastStatus(),
            "0 of 1 connections up; 0 letters handed over, 0 failures reported since start; no dispatch yet");
  const std::vector<TJournalEntry> Entries = Journal->Entries();
  const auto Error = std::find_if(Entries.begin(), Entries.end(), [](const TJournalEntry& E) {
    return E.Message.rfind("[#0] Ошибка соединения с базой данных: ", 0) == 0;
  });
  ASSERT_NE(Error, Entries.end());
  EXPECT_EQ(Error->Priority, TJournalPriority::Error);
  EXPECT_EQ(Error->Fields.Connection, 0);
}

TEST_F(TServiceFiguresTest, AMetricsAddressThatIsTakenOrMalformedIsOneLogLineAndTheServiceGoesOn) {
  // A listener of the test's own holds the port.
  const int Taker = socket(AF_INET, SOCK_STREAM, 0);
  // Value-initialised, so sin_port stays 0 and bind on loopback takes a port the system picks;
  // getsockname then reads that port back.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Taker, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
  ASSERT_EQ(listen(Taker, 1), 0);
  socklen_t Length = sizeof Address;
  getsockname(Taker, reinterpret_cast<sockaddr*>(&Address), &Length);
  const std::string Taken = "127.0.0.1:" + std::to_string(ntohs(Address.sin_port));

  AddClientNotices("FB", 1);
  // An address in use, a host name, a port above 65535, and two addresses in one setting. Each
  // start must log exactly one line mentioning Metrics, the "cannot be served" one, and still hand
  // over the one notice.
  for (const std::string& Bad : {Taken, std::string("localhost:9464"), std::string("127.0.0.1:70000"),
                                 std::string("127.0.0.1:9464,127.0.0.1:9465")}) {
    SCOPED_TRACE(Bad);
    ConfigureWithMetrics(Bad);
    // Clears the recorder's calls before each start, so Received counts only this round. The one
    // notice row stays in the table across rounds.
    ForgetCalls();
    Start();
    EXPECT_EQ(LogLinesWith("Metrics").size(), 1u);
    EXPECT_EQ(LogLinesWith("Metrics cannot be served at " + Bad + ": ").size(), 1u);
    EXPECT_EQ(Received()["ALPHA"].Rows + Received()["BETA"].Rows, 1) << "the service went on";
    Stop();
    // Removing the log and the service object lets the next round start a new service whose log
    // line counts begin at zero.
    ForgetLog();
    Service.reset();
  }
  close(Taker);
}

TEST(MetricsAddress, OnlyOneNumericAddressWithAPortIsTaken) {
  // MetricsAddressError returns empty text for an accepted address. By these cases that means a
  // numeric IPv4 address, or a bracketed IPv6 one, with a port of 1 to 65535 written as plain
  // digits.
  for (const char* Good : {"127.0.0.1:9464", "0.0.0.0:1", "[::1]:65535"}) {
    EXPECT_EQ(MetricsAddressError(Good), "") << Good;
  }
  // Refused: no port, a missing or zero port, no host, a sign, a port out of range, a host name,
  // unbracketed IPv6, a bracketed IPv4 address, a list, and trailing characters.
  for (const char* Bad : {"", "9464", ":9464", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
                          "127.0.0.1:+80", "localhost:9464", "::1:9464", "[::1]", "[127.0.0.1]:9464",
                          "127.0.0.1:9464,127.0.0.1:9465", "127.0.0.1:9464s"}) {
    EXPECT_NE(MetricsAddressError(Bad), "") << Bad;
  }
}

// A failure is a letter reported failed, however far its count jumps: a
// letter refused for good arrives at the limit at once.
TEST(FailureTally, EachLetterWhoseCountRoseIsOneFailureAndReachingTheLimitGivesItUp) {
  // Limit 5. In turn 0, A, B and R are all new, so there are 3 failures; R is given up at 5, and A
  // and B wait. In turn 2, A rose from 1 to 2 and B from 4 to 5, giving 2 failures; B is given up
  // and only A waits. In turn 3 only B rose, and it is counted without a second give-up. In turn
  // 5, A had left the report in turn 4, so its count of 1 is new.
  TFailureTally Tally(5);
  struct TTurn {
    TFailedMessageList Report;
    std::uint64_t NewFailures;
    TFailedMessageList GivenUp;
    std::uint64_t Waiting;
  };
  const TTurn Turns[] = {
      {{{"A", 1}, {"B", 4}, {"R", 5}}, 3, {{"R", 5}}, 2},  // R refused for good
      {{{"A", 1}, {"B", 4}, {"R", 5}}, 0, {}, 2},          // the same report again adds nothing
      {{{"A", 2}, {"B", 5}}, 2, {{"B", 5}}, 1},
      {{{"A", 2}, {"B", 7}}, 1, {}, 1},  // past the limit: a failure, no second give-up
      {{{"B", 7}}, 0, {}, 0},            // A delivered at last
      {{{"A", 1}, {"A", 3}, {"C", 0}}, 1, {}, 1},  // A failed anew; a repeat and a count of 0 are ignored
      {{}, 0, {}, 0},
  };
  for (std::size_t I = 0; I < std::size(Turns); ++I) {
    // Take compares each report with the previous one; the turns only make sense in this order.
    const TFailureTally::TChange Change = Tally.Take(Turns[I].Report);
    EXPECT_EQ(Change.NewFailures, Turns[I].NewFailures) << "turn " << I;
    EXPECT_EQ(Change.GivenUp, Turns[I].GivenUp) << "turn " << I;
    EXPECT_EQ(Change.Waiting, Turns[I].Waiting) << "turn " << I;
  }
}

// An alert on a hold needs to see it, and the status line says why; a
// module that is merely at work is not held.
TEST_F(TServiceFiguresTest, AModuleThatHoldsItsDispatchesShowsAsHeldWithItsReasonUntilItTakesOneAgain) {
  AddClientNotices("FH", 1);
  const int Port = FreePort();
  ConfigureWithMetrics("127.0.0.1:" + std::to_string(Port));
  // RB_ACCESS is handed to the recorder through its environment and switched back to 1 below.
  SetModuleEnv("RB_ACCESS", "0");
  Start();
  const std::string Busy = HttpGet(Port, "/metrics", 5);
  // Right after the start the module is at work but not held, so the gauge reads 0.
  EXPECT_TRUE(HasSample(Busy, "relaybird_module_held{service=\"ALPHA\"} 0")) << Busy;

  const std::string Reason = "the server refuses us: 553 5.7.1 <notify@example.com>: Sender address rejected";
  SetModuleEnv("RB_HOLD", Reason);
  // One minute, the connect period Configure set, brings the next round, which sees the hold
  // reason.
  Advance(60000);
  const std::string Held = HttpGet(Port, "/metrics", 5);
  EXPECT_TRUE(HasSample(Held, "relaybird_module_held{service=\"ALPHA\"} 1")) << Held;
  // The reason appears between the status line's "; " separators, after the connection count.
  EXPECT_NE(LastStatus().find("; ALPHA held: " + Reason + "; "), std::string::npos) << LastStatus();
  // While held, no row is handed over.
  EXPECT_EQ(Received()["ALPHA"].Rows + Received()["BETA"].Rows, 0);

  SetModuleEnv("RB_HOLD", "");

  // With the hold cleared and access back to 1, the next minute hands over the one notice and the
  // gauge returns to 0.
  SetModuleEnv("RB_ACCESS", "1");
  Advance(60000);
  const std::string Free = HttpGet(Port, "/metrics", 5);
  EXPECT_TRUE(HasSample(Free, "relaybird_module_held{service=\"ALPHA\"} 0")) << Free;
  EXPECT_EQ(Received()["ALPHA"].Rows + Received()["BETA"].Rows, 1);
  Stop();
}

// Until the start delay is over the service connects nothing: the status
// says so, and when that ends.
TEST_F(TServiceFiguresTest, TheStatusTellsOfTheStartDelay) {
  // A start delay of 2 minutes gives exactly one status line at the start, with the time of day
  // the delay ends.
  Configure(2, 1, 10, {ConnectionEntry(IntakeServer, IntakeSchema)}, {"RECORDER"});
  Start();
  ASSERT_EQ(Statuses.size(), 1u);
  EXPECT_TRUE(std::regex_match(Statuses[0], std::regex("starting in 2 minutes, at \\d\\d:\\d\\d:\\d\\d "
                                                       "\\(TimeoutDelay\\): no database is connected before then")))
      << Statuses[0];
  // After two minutes the first round runs; the new line starts with the connection count, taken
  // up to the first ';'.
  Advance(2 * 60000);
  ASSERT_GT(Statuses.size(), 1u);
  EXPECT_EQ(Statuses.back().substr(0, Statuses.back().find(';')), "1 of 1 connections up");
}

TEST(ServiceStatus, TellsConnectionsUpLettersFailuresAndTheLastDispatch) {
  using enum TConnectionState;
  // Empty connection and figure lists still give a full line.
  EXPECT_EQ(ServiceStatusText({}, {}),
            "0 of 0 connections up; 0 letters handed over, 0 failures reported since start; no dispatch yet");
  std::tm Local{};
  Local.tm_year = 2026 - 1900;
  Local.tm_mon = 11;
  Local.tm_mday = 12;
  Local.tm_hour = 15;
  Local.tm_min = 4;
  Local.tm_sec = 31;
  // tm_isdst = -1 lets mktime settle daylight saving itself, so the expected local-time text holds
  // in any time zone.
  Local.tm_isdst = -1;
  const std::time_t When = std::mktime(&Local);
  // Judging by the expected text, the figures are in this order: letters, failures, last dispatch,
  // refused dispatches, hold lines.
  EXPECT_EQ(ServiceStatusText({Up, Down, Up}, {40, 3, When, 0, {}}),
            "2 of 3 connections up; 40 letters handed over, 3 failures reported since start; "
            "last dispatch 12.12.2026 15:04:31");
  const auto Start = std::chrono::system_clock::from_time_t(When);
  // Start plus the minutes, as a time of day: 1 gives 15:05:31 with the singular "minute", and 120
  // gives 17:04:31.
  EXPECT_EQ(ServiceStartingText(1, Start),
            "starting in 1 minute, at 15:05:31 (TimeoutDelay): no database is connected before then");
  EXPECT_EQ(ServiceStartingText(120, Start),
            "starting in 120 minutes, at 17:04:31 (TimeoutDelay): no database is connected before then");
  // The refused-dispatch count is shown in this case, where it is 2; in every case here where it
  // is 0, it is left out.
  EXPECT_EQ(ServiceStatusText({Up}, {0, 0, 0, 2, {}}),
            "1 of 1 connections up; 0 letters handed over, 0 failures reported, 2 dispatches refused since start; "
            "no dispatch yet");
  EXPECT_EQ(ServiceStatusText({Up}, {0, 0, 0, 0, {"MAIL held: no SMTP server answers"}}),
            "1 of 1 connections up; MAIL held: no SMTP server answers; 0 letters handed over, 0 failures reported "
            "since start; no dispatch yet");
  // Up, Standby and Up count as up, giving 3 of 5; Hanging is named as "#4 not answering", while
  // Down is only left out of the count. Leases are then listed by index.
  EXPECT_EQ(ServiceStatusText({Up, Standby, Down, Up, Hanging}, {40, 3, When, 0, {}},
                              {TLeaseState::Held, TLeaseState::Standby, TLeaseState::None, TLeaseState::Unconfirmed,
                               TLeaseState::None}),
            "3 of 5 connections up, #4 not answering; leases #0 held, #1 standby, #2 none, #3 unconfirmed, #4 none; "
            "40 letters handed over, 3 failures reported since start; last dispatch 12.12.2026 15:04:31");
  // With every lease Off, the lease part is left out.
  EXPECT_EQ(ServiceStatusText({Up}, {}, {TLeaseState::Off}),
            "1 of 1 connections up; 0 letters handed over, 0 failures reported since start; no dispatch yet");
}

}  // namespace
}  // namespace test
}  // namespace relaybird
