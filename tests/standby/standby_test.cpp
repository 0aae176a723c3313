// Two real instances of the service, each in a program folder of its own,
// against one database with connection leases that expire (the lease table
// and function of tests/fixtures/relaybird_lease.sql), the e-mail module
// delivering to a real SMTP server and recording each outcome. The active
// instance meets one fault each time, among them the ones that close no
// session (the process stopped, its network frozen); the standby one must
// take over, the frozen one must read nothing once woken, and every notice
// must arrive, the only ones twice being those in flight at the fault. The
// take-over time is printed, not asserted. The database is a cluster of the
// test's own, reached by each instance through a proxy of its own.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <thread>

#include "database_fixture.h"
#include "private_cluster.h"
#include "relaybird/ora_session.h"
#include "smtp_peer.h"
#include "tcp_proxy.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

const char* const LeaseStatement = "select relaybird_lease(:INSTANCE, :SECONDS)";
constexpr int LeaseSeconds = 10;
const char* const Database = "kobaltix5_standby";
const char* const LeaseTaken = "[#0] Lease taken";
const char* const Standby = "[#0] Standby";
const char* const GotList = "[#0] MAIL. Получен список новых сообщений";
const char* const NotRenewed = "[#0] MAIL. The lease of this connection was not renewed in time";
const char* const GivenUp = "[#0] The database has not answered for";
// A line of either text means the sources of connection 0 were read.
const char* const ReadTexts[] = {"[#0] MAIL. Получен список новых сообщений",
                                 "[#0] MAIL. Нет новых сообщений для отправки"};
constexpr std::size_t Batch = 20;
// The e-mail module's sessions: each may hold a batch the instance was handed.
constexpr std::size_t Sessions = 8;
// Both machines are given one key, so that a letter sent again by the other
// one carries the Message-ID of the first.
const char* const SharedMessageIdKey = "5f0c9a7e2b4d61831e9f7a0c3d5b2e4f6a8c0e1d3b5f7a9c2e4d6f8a0b1c3d5e";

enum class TFault { fKill, fStop, fTerminate, fCut, fFreeze, fRestart };

std::string FaultName(const ::testing::TestParamInfo<TFault>& Info) {
  switch (Info.param) {
    case TFault::fKill: return "ActiveInstanceKilled";
    case TFault::fStop: return "ActiveInstanceStopped";
    case TFault::fTerminate: return "ActiveSessionsTerminated";
    case TFault::fCut: return "ActiveNetworkCut";
    case TFault::fFreeze: return "ActiveNetworkFrozen";
    case TFault::fRestart: return "DatabaseRestarted";
  }
  return "";
}

bool IsRead(const std::string& Line) {
  for (const char* Text : ReadTexts) {
    if (Line.rfind(Text, 0) == 0) return true;
  }
  return false;
}

// The first line from From on that starts with Text; Lines.size() when none.
std::size_t Find(const std::vector<std::string>& Lines, const std::string& Text, std::size_t From = 0) {
  for (std::size_t I = From; I < Lines.size(); ++I) {
    if (Lines[I].rfind(Text, 0) == 0) return I;
  }
  return Lines.size();
}

template <typename TDone>
bool WaitUntil(TDone Done, std::chrono::seconds Limit) {
  const auto End = TSteady::now() + Limit;
  while (!Done()) {
    if (TSteady::now() > End) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// One instance of the service: a program folder, a log folder, a process.
struct TInstance {
  std::string Dir;
  TServiceProcess Process;
  bool Running = false;
  bool Paused = false;

  explicit TInstance(const std::string& Folder) : Dir(Folder), Process(InstallProgram(Folder)) {}

  static std::string InstallProgram(const std::string& Folder) {
    fs::create_directories(Folder + "Protocols");
    CopyProgram(RELAYBIRD_BIN_DIR, Folder);
    fs::copy_file(RB_MAIL_MODULE, Folder + "Protocols/mail.so", fs::copy_options::overwrite_existing);
    return Folder + "relaybird";
  }
  void Start() {
    Process.Start();
    Running = true;
  }
  void End(int Signal) {
    if (!Running) return;
    Wake();
    Process.Kill(Signal);
    Running = false;
  }
  // SIGSTOP: the process and its sessions stay, nothing it does goes on.
  void Pause() {
    Process.Signal(SIGSTOP);
    Paused = true;
  }
  void Wake() {
    if (!Paused) return;
    Process.Signal(SIGCONT);
    Paused = false;
  }
  // The service's own log, which opens with its settings report (the
  // e-mail module's workers write files of their own beside it).
  std::vector<std::string> Log() const {
    if (!fs::exists(Dir + "log")) return {};
    for (const auto& Entry : fs::directory_iterator(Dir + "log")) {
      std::vector<std::string> Lines = ProcessLogTexts(Entry.path());
      if (!Lines.empty() && Lines.front().rfind("Версия ОС: ", 0) == 0) return Lines;
    }
    return {};
  }
  // The last lines, for a failure message.
  std::string Tail() const {
    const std::vector<std::string> Lines = Log();
    std::string Text;
    for (std::size_t I = Lines.size() > 25 ? Lines.size() - 25 : 0; I < Lines.size(); ++I) Text += Lines[I] + "\n";
    return Text;
  }
  // Whether a line starting with Text stands at From or later.
  bool Logged(const std::string& Text, std::size_t From = 0) const {
    const std::vector<std::string> Lines = Log();
    return Find(Lines, Text, From) < Lines.size();
  }
};

class TStandbyTest : public ::testing::TestWithParam<TFault> {
 protected:
  static void SetUpTestSuite() {
    Cluster = std::make_unique<TPrivateCluster>();
    if (!Cluster->Ready()) return;
    const std::string Fixtures = RB_FIXTURES_DIR;
    const std::string Db = std::string("-v db=") + Database;
    if (!Cluster->Load(Fixtures + "kobaltix5.sql") || !Cluster->Load(Fixtures + "kobaltix5_retry.sql", Db) ||
        !Cluster->Load(Fixtures + "kobaltix5_outcome.sql", Db) ||
        !Cluster->Load(Fixtures + "relaybird_lease.sql", Db)) {
      return;
    }
    ProxyA = std::make_unique<TTcpProxy>(Cluster->Port());
    ProxyB = std::make_unique<TTcpProxy>(Cluster->Port());
    // A data-source configuration of the suite's own, inherited by the
    // instances: each reaches the cluster through its proxy, under a name
    // of its own that the server shows in pg_stat_activity.
    const char* Drivers = std::getenv("ODBCSYSINI");
    if (!Drivers) return;
    const std::string Config = OdbcDir().Path();
    if (!fs::exists(Config + "odbcinst.ini")) {
      fs::copy_file(std::string(Drivers) + "/odbcinst.ini", Config + "odbcinst.ini");
    }
    const auto Source = [](const std::string& Name, int Port, const std::string& Application) {
      return "[" + Name + "]\nDriver = PostgreSQL Unicode\nServername = 127.0.0.1\nPort = " + std::to_string(Port) +
             "\nDatabase = " + Database + "\npqopt = application_name=" + Application + "\n";
    };
    WriteFileBytes(Config + "odbc.ini", Source("STANDBY_A", ProxyA->Port(), "relaybird_a") +
                                            Source("STANDBY_B", ProxyB->Port(), "relaybird_b") +
                                            Source("STANDBY_TEST", Cluster->Port(), "standby_test"));
    setenv("ODBCSYSINI", Config.c_str(), 1);
    setenv("ODBCINI", (Config + "odbc.ini").c_str(), 1);
    Odbc = true;
  }
  static void TearDownTestSuite() {
    ProxyA.reset();
    ProxyB.reset();
    Cluster.reset();
    Odbc = false;
  }

  void SetUp() override {
    ASSERT_TRUE(Odbc) << "the suite's own database and its data sources are not ready (is ODBCSYSINI set?)";
    Db = NewFixtureSession();
    Db->SetServer("STANDBY_TEST");
    Db->SetSchema(Database);
    Db->Connect();
    for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification",
                              "qx_mngr_notification_state", "notice_outcome", "relaybird_lease"}) {
      ExecSql(*Db, std::string("delete from ") + Table);
    }
    ExecSql(*Db, "update qx_letter_templates set letter_body = letter_body || ' Ref {GUID}'");
    Peer.Start(TPeerTls::ptNone, {"delay=0.05"});
    Configure(A, "STANDBY_A", "a");
    Configure(B, "STANDBY_B", "b");
  }

  void TearDown() override {
    if (ProxyA) ProxyA->Heal();
    A.End(SIGTERM);
    B.End(SIGTERM);
  }

  // Both run on this machine: each has a name of its own.
  // Extra: more lines of [Service].
  void Configure(const TInstance& Instance, const std::string& Source, const std::string& Name,
                 const std::string& Extra = "") {
    WriteFileBytes(Instance.Dir + "Relaybird.ini",
                   "[Service]\n" + Extra + "AccessLogPath=" + Instance.Dir + "log\nTempDir=" + Instance.Dir +
                       "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\nLeaseStatement=" +
                       LeaseStatement + "\nInstanceName=" + Name + "\nLeaseSeconds=" +
                       std::to_string(LeaseSeconds) + "\n[Connection]\nItem_0=0#" + Source + "#kobaltix5##" + Database +
                       "\n[Protocols]\nMAIL=1\n[MAIL]\nSmtpHost=127.0.0.1\nSmtpPort=" +
                       std::to_string(Peer.Port()) +
                       "\nPeriod=1\nPeriodType=0\nSessions=" + std::to_string(Sessions) +
                       "\nResultStatement=select orvanta5_bd.record_outcome(:ID, :ID_TYPE, :OUTCOME, :ERROR_TEXT)"
                       "\nMessageIdKey=" + SharedMessageIdKey + "\n");
  }

  void InsertNotices(int From, int To) {
    ExecSql(*Db, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email, "
                 "notice_text) select 'S' || lpad(i::text, 31, '0'), 1, 1001, 5, 's' || i || "
                 "'@standby.example', 'Остаток ' || i from generate_series(" +
                     std::to_string(From) + ", " + std::to_string(To) + ") i");
  }

  // Every letter carries its notice id after "Ref " (the templates add it).
  static std::string NoticeOf(const TReceivedMail& Mail) {
    const std::size_t At = Mail.Body.find("Ref ");
    return At == std::string::npos ? "(none)" : Mail.Body.substr(At + 4, 32);
  }
  std::map<std::string, int> ReceivedPerNotice() const {
    std::map<std::string, int> Counts;
    for (const TReceivedMail& Mail : Peer.Received()) Counts[NoticeOf(Mail)]++;
    return Counts;
  }

  static std::unique_ptr<TPrivateCluster> Cluster;
  static std::unique_ptr<TTcpProxy> ProxyA;
  static std::unique_ptr<TTcpProxy> ProxyB;
  static bool Odbc;
  // One folder for every suite of the run, each writing its own sources
  // there: the driver manager keeps the paths it read first.
  static const TTempDir& OdbcDir() {
    static const TTempDir Dir;
    return Dir;
  }

  std::unique_ptr<TOraSession> Db;
  TTempDir Dir;
  TSmtpPeer Peer{Dir.Path() + "mail/"};
  TInstance A{Dir.Path() + "a/"};
  TInstance B{Dir.Path() + "b/"};
};

std::unique_ptr<TPrivateCluster> TStandbyTest::Cluster;
std::unique_ptr<TTcpProxy> TStandbyTest::ProxyA;
std::unique_ptr<TTcpProxy> TStandbyTest::ProxyB;
bool TStandbyTest::Odbc = false;

TEST_P(TStandbyTest, OneInstanceReadsTheOtherTakesOverAndEveryNoticeArrives) {
  const TFault Fault = GetParam();
  A.Start();
  ASSERT_TRUE(WaitUntil([&] { return A.Logged(LeaseTaken); }, 30s)) << "the first instance is active";
  B.Start();
  ASSERT_TRUE(WaitUntil([&] { return B.Logged(Standby); }, 30s)) << "the second one stands by";
  constexpr int Total = 120;
  InsertNotices(1, Total / 2);
  ASSERT_TRUE(WaitUntil([&] { return Peer.Received().size() >= 10; }, 60s));

  const std::size_t MarkA = A.Log().size();
  const std::size_t MarkB = B.Log().size();
  const auto Started = TSteady::now();
  switch (Fault) {
    case TFault::fKill:
      A.End(SIGKILL);
      break;
    case TFault::fStop:
      A.Pause();
      break;
    case TFault::fTerminate:
      EXPECT_NE(QueryValue(*Db, "select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                "where application_name = 'relaybird_a'"),
                "0");
      break;
    case TFault::fCut:
      ProxyA->Cut();
      break;
    case TFault::fFreeze:
      ProxyA->Freeze();
      break;
    case TFault::fRestart:
      Db->Disconnect();
      ASSERT_TRUE(Cluster->Restart());
      break;
  }
  // With its sessions ended or the server restarted, the active instance may
  // come back before its lease expires and keep it; otherwise the standby
  // one must take over once the lease has expired. The bound is a limit for
  // the wait, far above the goal of LeaseSeconds + 15 s; the time taken is
  // printed.
  const bool EitherWins = Fault == TFault::fTerminate || Fault == TFault::fRestart;
  TInstance* Winner = nullptr;
  std::size_t WinnerMark = 0;
  const auto ReadsAgain = [&](TInstance& Instance, std::size_t Mark) {
    const std::vector<std::string> Lines = Instance.Log();
    const std::size_t Taken = Find(Lines, LeaseTaken, Mark);
    for (std::size_t I = Taken; I < Lines.size(); ++I) {
      if (IsRead(Lines[I])) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (ReadsAgain(B, MarkB)) {
          Winner = &B;
          WinnerMark = MarkB;
        } else if (EitherWins && ReadsAgain(A, MarkA)) {
          Winner = &A;
          WinnerMark = MarkA;
        }
        return Winner != nullptr;
      },
      100s))
      << "A:\n" << A.Tail() << "B:\n" << B.Tail();
  const double TakeOver = std::chrono::duration<double>(TSteady::now() - Started).count();
  TInstance& Loser = Winner == &B ? A : B;
  const std::size_t LoserMark = Winner == &B ? MarkA : MarkB;
  // The frozen instance wakes once the other one reads: from then on it
  // must not read, but for a read it was in the middle of, which it must
  // not hand over.
  const std::size_t WakeMark = A.Log().size();
  if (Fault == TFault::fStop) A.Wake();
  if (Fault == TFault::fCut) ProxyA->Heal();
  if (Fault == TFault::fFreeze) ProxyA->Thaw();
  if (Fault == TFault::fRestart) Db->Connect();

  InsertNotices(Total / 2 + 1, Total);
  EXPECT_TRUE(WaitUntil([&] { return ReceivedPerNotice().size() >= Total; }, 120s));
  if (Loser.Running) {
    EXPECT_TRUE(WaitUntil([&] { return Loser.Logged(Standby, LoserMark); }, 100s))
        << "the other instance stands by once it is back:\n" << Loser.Tail();
  }
  A.End(SIGTERM);
  B.End(SIGTERM);

  // Exactly one instance reads the connection: the first one before the
  // fault, one of them after it.
  const std::vector<std::string> LogB = B.Log();
  for (std::size_t I = 0; I < MarkB && I < LogB.size(); ++I) EXPECT_FALSE(IsRead(LogB[I])) << LogB[I];
  const std::vector<std::string> WinnerLog = Winner->Log();
  const std::size_t Taken = Find(WinnerLog, LeaseTaken, WinnerMark);
  for (std::size_t I = WinnerMark; I < Taken; ++I) EXPECT_FALSE(IsRead(WinnerLog[I])) << WinnerLog[I];
  const std::vector<std::string> LoserLog = Loser.Log();
  for (std::size_t I = Find(LoserLog, Standby, LoserMark); I < LoserLog.size(); ++I) {
    EXPECT_FALSE(IsRead(LoserLog[I])) << LoserLog[I];
  }
  if (Winner == &B) {
    std::size_t ReadsAfterWake = 0;
    const std::vector<std::string> LogA = A.Log();
    for (std::size_t I = WakeMark; I < LogA.size(); ++I) {
      if (!IsRead(LogA[I])) continue;
      ++ReadsAfterWake;
      if (LogA[I].rfind(GotList, 0) == 0) {
        EXPECT_TRUE(I + 1 < LogA.size() && LogA[I + 1].rfind(NotRenewed, 0) == 0)
            << "a batch read before the fault is not handed over after it: " << LogA[I];
      }
    }
    EXPECT_LE(ReadsAfterWake, 1u) << "only a read under way at the fault ends after it";
  }

  const std::map<std::string, int> Counts = ReceivedPerNotice();
  EXPECT_EQ(Counts.size(), static_cast<std::size_t>(Total)) << "every notice arrives";
  EXPECT_EQ(Counts.count("(none)"), 0u);
  std::size_t Duplicates = 0;
  for (const auto& [Id, Count] : Counts) Duplicates += Count - 1;
  // Only letters handed to the lost instance whose outcome it could not
  // record go out again: at most a batch per session, each copy with the
  // Message-ID of the first, so that the receiver recognises it.
  EXPECT_LE(Duplicates, Sessions * Batch);
  std::map<std::string, std::string> MessageIds;
  for (const TReceivedMail& Mail : Peer.Received()) {
    const auto [First, New] = MessageIds.emplace(NoticeOf(Mail), Mail.Header("message_id"));
    EXPECT_EQ(First->second, Mail.Header("message_id")) << First->first;
  }
  std::cout << FaultName({Fault, 0}) << ": read again after " << TakeOver << " s by instance "
            << (Winner == &B ? "B" : "A") << " (lease " << LeaseSeconds << " s), " << Duplicates
            << " notice(s) sent twice\n";
  RecordProperty("TakeOverSeconds", std::to_string(TakeOver));
  RecordProperty("Duplicates", static_cast<int>(Duplicates));
}

// The active instance gives a database up that answers only after the
// answer timeout; with a cluster of its own, so that the database may be
// changed freely.
class TLateAnswerTest : public TStandbyTest {
 protected:
  static constexpr int AnswerTimeout = 5;
  std::string Extra() const { return "AnswerTimeout=" + std::to_string(AnswerTimeout) + "\n"; }
  std::size_t Duplicates() const {
    std::size_t Count = 0;
    for (const auto& [Id, Letters] : ReceivedPerNotice()) Count += Letters - 1;
    return Count;
  }
};

// The network of the active instance freezes past the answer timeout and
// thaws: the renewal the server then runs late, and its answer, reach a
// session that was given up. They must not let the instance read: only a
// lease confirmed on a new session does. Nothing goes out twice.
TEST_F(TLateAnswerTest, ALeaseAnswerArrivingAfterTheAnswerTimeoutConfirmsNothing) {
  Configure(A, "STANDBY_A", "a", Extra());
  A.Start();
  ASSERT_TRUE(WaitUntil([&] { return A.Logged(LeaseTaken); }, 30s)) << A.Tail();
  B.Start();
  ASSERT_TRUE(WaitUntil([&] { return B.Logged(Standby); }, 30s)) << B.Tail();
  constexpr int Total = 60;
  InsertNotices(1, Total / 2);
  ASSERT_TRUE(WaitUntil([&] { return ReceivedPerNotice().size() >= Total / 2; }, 60s)) << A.Tail();

  // Idle between its reads most of the time, the instance's next statement
  // is the renewal at the start of a read or on the lease timer.
  const std::size_t Mark = A.Log().size();
  ProxyA->Freeze();
  ASSERT_TRUE(WaitUntil([&] { return A.Logged(GivenUp, Mark); }, 60s)) << A.Tail();
  ProxyA->Thaw();
  InsertNotices(Total / 2 + 1, Total);
  EXPECT_TRUE(WaitUntil([&] { return ReceivedPerNotice().size() >= Total; }, 120s))
      << "A:\n" << A.Tail() << "B:\n" << B.Tail();
  A.End(SIGTERM);
  B.End(SIGTERM);

  const std::vector<std::string> LogA = A.Log();
  const std::size_t Lost = Find(LogA, GivenUp, Mark);
  ASSERT_LT(Lost, LogA.size());
  const std::size_t Confirmed = Find(LogA, LeaseTaken, Lost);
  for (std::size_t I = Lost; I < Confirmed && I < LogA.size(); ++I) {
    EXPECT_FALSE(IsRead(LogA[I])) << "read without a lease confirmed on a new session: " << LogA[I];
  }
  EXPECT_EQ(ReceivedPerNotice().size(), static_cast<std::size_t>(Total)) << "every notice arrives";
  EXPECT_EQ(Duplicates(), 0u);
}

// A preparation that marks its notice taken, as a production database's
// does: a read given up half-way must not drop the notices the database
// prepared for it, before the timeout or after it, once the database
// answers again. One notice of the batch waits for a lock the test holds,
// so that the database stops answering in the middle of the read.
TEST_F(TLateAnswerTest, NoticesPreparedForAReadGivenUpArriveOnceTheDatabaseAnswers) {
  ExecSql(*Db, "alter function orvanta5_bd.preparation_letter(varchar, numeric) rename to preparation_unmarked");
  ExecSql(*Db, std::string("create function orvanta5_bd.preparation_letter(p_notice_guid varchar, "
                           "p_notice_type numeric, out p_letter_template varchar, out p_letter_typle varchar) "
                           "language plpgsql set search_path = ") + Database + " as $$ begin "
               "if p_notice_guid like '%05' then "
               "  perform pg_advisory_lock_shared(4242); perform pg_advisory_unlock_shared(4242); "
               "end if; "
               "select u.p_letter_template, u.p_letter_typle into p_letter_template, p_letter_typle "
               "  from orvanta5_bd.preparation_unmarked(p_notice_guid, p_notice_type) u; "
               "update ecfil083 set flag_activnosti = 1 "
               " where upper(btrim(trn_guid)) = upper(btrim(p_notice_guid)) and flag_activnosti = 0; "
               "end $$");
  auto Locker = NewFixtureSession();
  Locker->SetServer("STANDBY_TEST");
  Locker->SetSchema(Database);
  Locker->Connect();
  ASSERT_EQ(QueryValue(*Locker, "select count(*) from (select pg_advisory_lock(4242)) l"), "1");
  Configure(A, "STANDBY_A", "a", Extra());
  A.Start();
  ASSERT_TRUE(WaitUntil([&] { return A.Logged(LeaseTaken); }, 30s)) << A.Tail();
  const std::size_t Mark = A.Log().size();
  constexpr int Total = 20;
  InsertNotices(1, Total);
  ASSERT_TRUE(WaitUntil([&] { return A.Logged(GivenUp, Mark); }, 60s)) << A.Tail();
  // The database answers again: the rest of the read ends on the server.
  ASSERT_EQ(QueryValue(*Locker, "select pg_advisory_unlock(4242)::int"), "1");
  EXPECT_TRUE(WaitUntil([&] { return ReceivedPerNotice().size() >= Total; }, 90s))
      << ReceivedPerNotice().size() << " of " << Total << " arrived; taken in the database: "
      << QueryValue(*Db, "select count(*) from ecfil083 where flag_activnosti = 1") << "\n" << A.Tail();
  A.End(SIGTERM);
  EXPECT_EQ(Duplicates(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, TStandbyTest,
                         ::testing::Values(TFault::fKill, TFault::fStop, TFault::fTerminate, TFault::fCut,
                                           TFault::fFreeze, TFault::fRestart),
                         FaultName);

}  // namespace
}  // namespace relaybird::test
