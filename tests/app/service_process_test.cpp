// The program in the service role as a service manager runs it: against the
// test database (KOBALTIX_PROCESS), with the recording module, systemd's
// notification socket, a restart of the PostgreSQL server mid-run and
// SIGTERM at the end. Runs alone: the restart would disturb other tests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "database_fixture.h"
#include "loopback.h"
#include "relaybird/ora_session.h"
#include "service_process_support.h"
#include "tcp_proxy.h"
#include "test_databases.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Shell(const std::string& Command) { return std::system(Command.c_str()); }

// The sum of a metric's samples over all its labels in a scrape.
double Figure(const std::string& Metrics, const std::string& Name) {
  double Sum = 0;
  const std::regex Sample("(^|\n)" + Name + "(\\{[^}]*\\})? ([0-9.e+]+)");
  for (auto It = std::sregex_iterator(Metrics.begin(), Metrics.end(), Sample); It != std::sregex_iterator(); ++It) {
    Sum += std::stod((*It)[3]);
  }
  return Sum;
}

std::size_t Executes(const std::string& CallsFile) {
  std::ifstream In(CallsFile);
  std::size_t Count = 0;
  for (std::string Line; std::getline(In, Line);) Count += Line.rfind("rb_recorder|Execute|", 0) == 0;
  return Count;
}

TEST(ServiceProcess, DeliversAcrossADatabaseRestartAndStopsCleanlyOnSigterm) {
  auto Session = NewFixtureSession();
  Session->SetServer("KOBALTIX_PROCESS");
  Session->SetSchema("kobaltix5_process");
  try {
    Session->Connect();
  } catch (const std::exception& Error) {
    if (UnderCi()) FAIL() << Error.what();
    GTEST_SKIP() << "No test database: " << Error.what();
  }
  for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification"}) {
    ExecSql(*Session, std::string("delete from ") + Table);
  }
  InsertNotices(*Session, 1, 30);
  Session->Disconnect();

  TTempDir Dir;
  const std::string Program = InstallProgram(Dir.Path() + "app/");
  const int MetricsPort = FreePort();
  WriteFileBytes(Dir.Path() + "app/Relaybird.ini",
                 "[Service]\nAccessLogPath=" + Dir.Path() + "log\nTempDir=" + Dir.Path() +
                     "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\nMetricsAddress=127.0.0.1:" +
                     std::to_string(MetricsPort) + "\n[Connection]\n"
                     "Item_0=0#KOBALTIX_PROCESS#kobaltix5##kobaltix5_process\n[Protocols]\nRECORDER=1\n");
  TNotifySocket Notify(Dir.Path() + "notify");
  const std::string Calls = Dir.Path() + "calls.txt";

  const pid_t Child = fork();
  if (Child == 0) {
    setenv("NOTIFY_SOCKET", (Dir.Path() + "notify").c_str(), 1);
    setenv("WATCHDOG_USEC", "400000", 1);
    setenv("RB_RECORD_FILE", Calls.c_str(), 1);
    setenv("RB_INTERVAL", "1", 1);
    execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto WaitFor = [&](std::size_t Count, std::chrono::seconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (HandedIds(Calls).size() < Count && std::chrono::steady_clock::now() < End) std::this_thread::sleep_for(100ms);
    return HandedIds(Calls).size();
  };
  EXPECT_EQ(WaitFor(30, 20s), 30u);
  // The metrics count what the module was handed.
  const auto CheckMetrics = [&](std::size_t Letters) {
    const std::string Metrics = HttpGet(MetricsPort, "/metrics");
    ASSERT_FALSE(Metrics.empty()) << "no metrics at port " << MetricsPort;
    EXPECT_EQ(Figure(Metrics, "relaybird_letters_handed_over_total"), static_cast<double>(Letters)) << Metrics;
    EXPECT_EQ(Figure(Metrics, "relaybird_dispatches_total"), static_cast<double>(Executes(Calls))) << Metrics;
    EXPECT_EQ(Figure(Metrics, "relaybird_notices_read_total"), static_cast<double>(Letters)) << Metrics;
    EXPECT_EQ(Figure(Metrics, "relaybird_connection_up"), 1) << Metrics;
    EXPECT_GT(Figure(Metrics, "relaybird_last_dispatch_timestamp_seconds"), 0) << Metrics;
    EXPECT_GT(Figure(Metrics, "process_resident_memory_bytes"), 0) << Metrics;
  };
  CheckMetrics(30);

  // The server goes away under the open session and comes back.
  ASSERT_EQ(Shell(PgCtlCommand("restart -m fast -w -t 60 >/dev/null")), 0);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        try {
          Session->Connect();
          return true;
        } catch (const std::exception&) {
          std::this_thread::sleep_for(100ms);
          return false;
        }
      },
      60s));
  InsertNotices(*Session, 31, 40);
  Session->Disconnect();
  // The supervision reconnects on its next tick, a minute on.
  EXPECT_EQ(WaitFor(40, 100s), 40u);
  CheckMetrics(40);

  kill(Child, SIGTERM);
  const int Status = test::WaitForChild(Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);

  std::vector<std::string> Ids = HandedIds(Calls);
  std::sort(Ids.begin(), Ids.end());
  EXPECT_EQ(std::unique(Ids.begin(), Ids.end()), Ids.end()) << "a notice was handed over twice";
  EXPECT_EQ(Ids.size(), 40u);

  const std::vector<std::string> Log = LogTexts(Dir.Path() + "log");
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(Log.front().rfind("Версия ОС: ", 0), 0u) << Log.front();
  EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                          [](const std::string& Line) {
                            return Line.rfind("[#0] Установлено соединение с Oracle №", 0) == 0;
                          }),
            2)
      << "connected at the start and again after the restart";
  EXPECT_EQ(Log.back(), "Завершение работы службы Relaybird");

  const std::vector<std::string> Messages = Notify.Messages();
  const auto Has = [&](const std::string& Prefix) {
    return std::any_of(Messages.begin(), Messages.end(),
                       [&](const std::string& M) { return M.rfind(Prefix, 0) == 0; });
  };
  EXPECT_TRUE(Has("READY=1"));
  EXPECT_TRUE(Has("STOPPING=1"));
  EXPECT_TRUE(Has("WATCHDOG=1"));
  EXPECT_TRUE(Has("STATUS=1 of 1 connections up; 40 letters handed over, 0 failures reported since start; "
                  "last dispatch "));
}

std::size_t HandedWith(const std::string& CallsFile, const std::string& Prefix) {
  const std::vector<std::string> Ids = HandedIds(CallsFile);
  return static_cast<std::size_t>(
      std::count_if(Ids.begin(), Ids.end(), [&](const std::string& Id) { return Id.rfind(Prefix, 0) == 0; }));
}

double Seconds(std::chrono::steady_clock::duration Span) { return std::chrono::duration<double>(Span).count(); }

// The longest gap between two keep-alives from From on (up to now).
double LongestGap(const std::vector<std::chrono::steady_clock::time_point>& Pings,
                  std::chrono::steady_clock::time_point From) {
  double Longest = 0;
  auto Last = From;
  for (const auto& Ping : Pings) {
    if (Ping < From) continue;
    Longest = std::max(Longest, Seconds(Ping - Last));
    Last = Ping;
  }
  return std::max(Longest, Seconds(std::chrono::steady_clock::now() - Last));
}

// Three databases, the second behind a proxy that freezes mid-run: both ends
// stay open and acknowledged, nothing answers. The other two deliver on, the
// keep-alive goes on, the status and the metrics name the one that hangs,
// its notices arrive once it answers again, and a stop while it hangs ends
// the service at once. The figures are printed.
TEST(ServiceProcess, OneFrozenDatabaseHoldsUpNeitherTheOthersNorTheKeepAliveNorTheStop) {
  struct TDatabase {
    const char* Server;
    const char* Schema;
    const char* Prefix;
    std::unique_ptr<TOraSession> Session;
  };
  TDatabase Databases[] = {{"KOBALTIX_PROCESS", "kobaltix5_process", "P", nullptr},
                           {"KOBALTIX_BENCH", "kobaltix5_bench", "F", nullptr},
                           {"KOBALTIX_INTAKE", "kobaltix5_intake", "I", nullptr}};
  for (TDatabase& Database : Databases) {
    Database.Session = NewFixtureSession();
    Database.Session->SetServer(Database.Server);
    Database.Session->SetSchema(Database.Schema);
    try {
      Database.Session->Connect();
    } catch (const std::exception& Error) {
      if (UnderCi()) FAIL() << Error.what();
      GTEST_SKIP() << "No test database: " << Error.what();
    }
    for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification"}) {
      ExecSql(*Database.Session, std::string("delete from ") + Table);
    }
    InsertNotices(*Database.Session, 1, 5, Database.Prefix);
  }
  TTcpProxy Proxy(std::stoi(QueryValue(*Databases[0].Session, "show port")));

  TTempDir Dir;
  const std::string Program = InstallProgram(Dir.Path() + "app/");
  const std::string Sources = DataSourcesWith(Dir.Path(), "KOBALTIX_FROZEN", Proxy.Port(), "kobaltix5_bench");
  const int MetricsPort = FreePort();
  WriteFileBytes(Dir.Path() + "app/Relaybird.ini",
                 "[Service]\nAccessLogPath=" + Dir.Path() + "log\nTempDir=" + Dir.Path() +
                     "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\nAnswerTimeout=5\n"
                     "MetricsAddress=127.0.0.1:" + std::to_string(MetricsPort) + "\n[Connection]\n"
                     "Item_0=0#KOBALTIX_PROCESS#kobaltix5##kobaltix5_process\n"
                     "Item_1=0#KOBALTIX_FROZEN#kobaltix5##kobaltix5_bench\n"
                     "Item_2=0#KOBALTIX_INTAKE#kobaltix5##kobaltix5_intake\n"
                     "[Protocols]\nRECORDER=1\n");
  TNotifySocket Notify(Dir.Path() + "notify");
  const std::string Calls = Dir.Path() + "calls.txt";
  const pid_t Child = fork();
  if (Child == 0) {
    setenv("ODBCINI", Sources.c_str(), 1);
    setenv("NOTIFY_SOCKET", (Dir.Path() + "notify").c_str(), 1);
    setenv("WATCHDOG_USEC", "1000000", 1);
    setenv("RB_RECORD_FILE", Calls.c_str(), 1);
    setenv("RB_INTERVAL", "1", 1);
    execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto Handed = [&](const char* Prefix, std::size_t Count) {
    return [&Calls, Prefix, Count] { return HandedWith(Calls, Prefix) >= Count; };
  };
  ASSERT_TRUE(WaitUntil([&] { return HandedIds(Calls).size() >= 15; }, 30s)) << HandedIds(Calls).size();

  Proxy.Freeze();
  const auto Frozen = std::chrono::steady_clock::now();
  for (TDatabase& Database : Databases) InsertNotices(*Database.Session, 6, 10, Database.Prefix);
  // The healthy two deliver while the frozen one hangs.
  EXPECT_TRUE(WaitUntil(Handed("P", 10), 20s));
  EXPECT_TRUE(WaitUntil(Handed("I", 10), 20s));
  const double HealthyDelivered = Seconds(std::chrono::steady_clock::now() - Frozen);
  // The frozen one is named once it has not answered for the answer timeout.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<std::string> Messages = Notify.Messages();
        return std::any_of(Messages.begin(), Messages.end(), [](const std::string& M) {
          return M.rfind("STATUS=2 of 3 connections up, #1 not answering; ", 0) == 0;
        });
      },
      30s));
  const std::string Metrics = HttpGet(MetricsPort, "/metrics");
  EXPECT_NE(Metrics.find("\nrelaybird_connection_hanging{connection=\"1\"} 1\n"), std::string::npos) << Metrics;
  EXPECT_NE(Metrics.find("\nrelaybird_connection_hanging{connection=\"0\"} 0\n"), std::string::npos) << Metrics;
  const std::size_t PingsBefore = Notify.Count("WATCHDOG=1");
  EXPECT_TRUE(WaitUntil([&] { return Notify.Count("WATCHDOG=1") >= PingsBefore + 3; }, 20s))
      << "the keep-alive stopped while a database hangs";
  const double FrozenGap = LongestGap(Notify.Times("WATCHDOG=1"), Frozen);
  EXPECT_EQ(HandedWith(Calls, "F"), 5u);

  // Once it answers again, its notices arrive: the supervision connects it
  // anew within its period of a minute.
  Proxy.Thaw();
  const auto Thawed = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil(Handed("F", 10), 100s)) << HandedWith(Calls, "F");
  const double FrozenDelivered = Seconds(std::chrono::steady_clock::now() - Thawed);

  // A stop while the database hangs mid-statement ends the service at once.
  InsertNotices(*Databases[1].Session, 11, 12, "F");
  Proxy.Freeze();
  std::this_thread::sleep_for(2s);  // a read of the frozen database is under way
  const auto Stopped = std::chrono::steady_clock::now();
  kill(Child, SIGTERM);
  int Status = 0;
  EXPECT_TRUE(AwaitExit(Child, Status, 10s)) << "SIGTERM was not obeyed within 10 s";
  const double StopTook = Seconds(std::chrono::steady_clock::now() - Stopped);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  Proxy.Thaw();

  std::vector<std::string> Ids = HandedIds(Calls);
  std::sort(Ids.begin(), Ids.end());
  EXPECT_EQ(std::unique(Ids.begin(), Ids.end()), Ids.end()) << "a notice was handed over twice";
  EXPECT_GE(Ids.size(), 30u);
  std::cout << "[ figures  ] frozen database: healthy notices handed over " << HealthyDelivered
            << " s after the freeze; longest keep-alive gap " << FrozenGap << " s (period 0.5 s); frozen notices "
            << FrozenDelivered << " s after the thaw; stop " << StopTook << " s" << std::endl;
}

// Requests and answers a frozen proxy holds back: data waiting unread on
// loopback in a connection to the proxy's port (a request) or from the
// server's port (an answer).
std::size_t HeldRequests(int ProxyPort, int ServerPort) {
  std::ifstream In("/proc/net/tcp");
  std::string Line;
  std::getline(In, Line);
  std::size_t Count = 0;
  const auto PortOf = [](const std::string& Address) {
    return std::stoi(Address.substr(Address.find(':') + 1), nullptr, 16);
  };
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Slot, Local, Remote, State, Queues;
    Fields >> Slot >> Local >> Remote >> State >> Queues;
    const long Unread = std::stol(Queues.substr(Queues.find(':') + 1), nullptr, 16);
    const bool Held = PortOf(Local) == ProxyPort || PortOf(Remote) == ServerPort;
    if (Held && State == "01" && Unread > 0) ++Count;
  }
  return Count;
}

// Several connections reach one database through one network, which freezes
// while each of them reads: a stop still ends the service within 10 s, however
// many connections hang.
TEST(ServiceProcess, AStopEndsTheServiceWithinTenSecondsHoweverManyConnectionsHang) {
  auto Session = NewFixtureSession();
  Session->SetServer("KOBALTIX_BENCH");
  Session->SetSchema("kobaltix5_bench");
  try {
    Session->Connect();
  } catch (const std::exception& Error) {
    if (UnderCi()) FAIL() << Error.what();
    GTEST_SKIP() << "No test database: " << Error.what();
  }
  const int ServerPort = std::stoi(QueryValue(*Session, "show port"));
  TTcpProxy Proxy(ServerPort);
  TTempDir Dir;
  const std::string Program = InstallProgram(Dir.Path() + "app/");
  const std::string Sources = DataSourcesWith(Dir.Path(), "KOBALTIX_FROZEN", Proxy.Port(), "kobaltix5_bench");
  constexpr int Connections = 6;
  std::string Settings = "[Service]\nAccessLogPath=" + Dir.Path() + "log\nTempDir=" + Dir.Path() +
                         "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\n[Connection]\n";
  for (int I = 0; I < Connections; ++I) {
    Settings += "Item_" + std::to_string(I) + "=0#KOBALTIX_FROZEN#kobaltix5##kobaltix5_bench\n";
  }
  WriteFileBytes(Dir.Path() + "app/Relaybird.ini", Settings + "[Protocols]\nRECORDER=1\n");
  const pid_t Child = fork();
  if (Child == 0) {
    setenv("ODBCINI", Sources.c_str(), 1);
    setenv("RB_RECORD_FILE", (Dir.Path() + "calls.txt").c_str(), 1);
    setenv("RB_INTERVAL", "1", 1);
    setenv("RELAYBIRD_FOREGROUND", "1", 1);
    execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto EveryConnectionRead = [&] {
    if (!fs::exists(Dir.Path() + "log")) return false;
    const std::vector<std::string> Log = LogTexts(Dir.Path() + "log");
    for (int I = 0; I < Connections; ++I) {
      const std::string Read = "[#" + std::to_string(I) + "] ALPHA. Нет новых сообщений";
      if (std::none_of(Log.begin(), Log.end(), [&](const std::string& Line) { return Line.rfind(Read, 0) == 0; })) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(WaitUntil(EveryConnectionRead, 60s));
  Proxy.Freeze();
  // Each connection's read waits at the proxy, for its request or its answer.
  EXPECT_TRUE(WaitUntil([&] { return HeldRequests(Proxy.Port(), ServerPort) >= Connections; }, 20s))
      << HeldRequests(Proxy.Port(), ServerPort);
  const auto Stopped = std::chrono::steady_clock::now();
  kill(Child, SIGTERM);
  int Status = 0;
  EXPECT_TRUE(AwaitExit(Child, Status, 10s)) << "SIGTERM was not obeyed within 10 s";
  std::cout << "[ figures  ] stop with " << Connections << " hanging connections: "
            << Seconds(std::chrono::steady_clock::now() - Stopped) << " s" << std::endl;
  Proxy.Thaw();
}

TEST(ServiceProcess, InstallWritesAUnitThatSystemdAcceptsAndUninstallRemovesIt) {
  TTempDir Dir;
  // systemd reads a blank and a "%" in a path its own way.
  const std::string App = Dir.Path() + "app 5%/";
  const std::string Program = InstallProgram(App);
  // Root's own unit: an account of its own needs the folders of a package.
  WriteFileBytes(App + "Relaybird.ini", "[Service]\nWinAccount=\n");
  const std::string Env = "RELAYBIRD_UNIT_DIR=" + Dir.Path() + "units '" + Program + "' ";
  ASSERT_EQ(Shell(Env + "/Install -SILENT >" + Dir.Path() + "out.txt"), 0);
  EXPECT_EQ(ReadFileBytes(Dir.Path() + "out.txt"), "") << "silent";
  const std::string Unit = Dir.Path() + "units/RelaybirdSrv.service";
  const std::string Text = ReadFileBytes(Unit);
  EXPECT_NE(Text.find("\nDescription=Служба рассылки сообщений Orvanta+\n"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("\nUser="), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nExecStart=\"" + Dir.Path() + "app 5%%/relaybird\"\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nType=notify\n"), std::string::npos) << Text;
  // The user need not exist here; verify checks the rest of the unit.
  EXPECT_EQ(Shell("systemd-analyze verify " + Unit + " 2>" + Dir.Path() + "verify.txt"), 0)
      << ReadFileBytes(Dir.Path() + "verify.txt");

  ASSERT_EQ(Shell(Env + "-uninstall >" + Dir.Path() + "out.txt"), 0);
  EXPECT_FALSE(fs::exists(Unit));
  EXPECT_NE(ReadFileBytes(Dir.Path() + "out.txt").find("RelaybirdSrv"), std::string::npos) << "not silent";
}

}  // namespace
}  // namespace relaybird::test
