/*
 * Tests TBaseThread through TTestWorker, a subclass whose LoadMessages and ProcessMessages follow
 * a TRun and record what they saw in a TProbe. Each test builds a worker with NewWorker, starts
 * it, hands it ownership of itself, and waits on its TThreadLink with AwaitEnd. Only then does it
 * read the probe, the access log and the temporary directory. The fixture points logs and
 * temporary files at fresh directories and fails any test that leaves an error log behind.
 */
#include "relaybird/base_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "catalogue_environment.h"
#include "diagnostics/assertion.h"
#include "diagnostics/error_log.h"
#include "relaybird/process_log.h"
#include "diagnostics/time_stamp.h"
#include "relaybird/catalogue.h"
#include "i18n/translator.h"
#include "platform/exe_path.h"
#include "relaybird/text_format.h"
#include "test_support.h"
#include "tests/diagnostics/event_log_receiver.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::TTempDir;
using test::WriteFileBytes;
using ::testing::HasSubstr;

// A worker owns itself and reaches into the test's objects: one that does not
// end within the bound leaves nothing safe to go on with, so the program ends.
void AwaitEnd(const TThreadLink& Link) {
  // WaitUntil's default bound of 30 seconds applies here.
  if (test::WaitUntil([&Link] { return Link.Finished(); })) return;
  std::fputs("a worker did not end within 30 s\n", stderr);
  std::abort();
}

// Registered during static initialisation, so googletest sets up the catalogue before any test
// runs.
const auto* const CatalogueEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::TCatalogueEnvironment);

// Handed to SetLogLock before each test. As a static, it outlives every worker that writes to the
// log.
std::recursive_mutex TestLogLock;

// How a run of the test worker goes.
struct TRun {
  // Records is the number of rows LoadMessages appends. Sent, Outcome1 and Outcome2 are copied
  // into the worker's counters at the end of ProcessMessages.
  int Records = 5;
  bool OpenTable = true;
  bool WithContext = true;
  std::int32_t Sent = 0;
  std::int32_t Outcome1 = 0;
  std::int32_t Outcome2 = 0;
  // Makes ProcessMessages throw after recording, before the counters are set.
  bool Throws = false;
};

// What a worker leaves behind for the test, which outlives it. Written on the
// worker's thread, read after TThreadLink::WaitFor.
struct TProbe {
  bool Loaded = false;
  bool Processed = false;
  // A count rather than a flag, so a finish reported twice would show.
  int Finished = 0;
  std::string FinishedName;
  bool Destroyed = false;
  std::vector<TMessageStatusRec> Statuses;
  std::vector<std::string> RunStrings;
};

class TTestWorker : public TBaseThread {
 public:
  TTestWorker(TProbe& Probe, TRun Run) : FProbe(Probe), FRun(Run) {}
  // Destruction is recorded in the probe, which outlives the self-owning worker.
  ~TTestWorker() override { FProbe.Destroyed = true; }
  void ExtraStep() override {}

  // Runs in ProcessMessages, on the worker's thread.
  std::function<void(TTestWorker&)> WhileProcessing;

 protected:
  void LoadMessages() override {
    FProbe.Loaded = true;
    // With OpenTable false the table stays unopened, and the tests expect the run to stop after
    // loading.
    if (!FRun.OpenTable) return;
    Table.AddField("id_mesg", TFieldType::ftString, 50);
    Table.Open();
    for (int i = 0; i < FRun.Records; ++i) Table.AppendRecord({"M" + std::to_string(i)});
  }
  void ProcessMessages() override {
    FProbe.Processed = true;
    // Captures what the base left in Statuses and RunStrings at the moment processing starts.
    FProbe.Statuses = Statuses;
    FProbe.RunStrings = RunStrings;
    // Runs before the throw and before the counters are set, so a test can hold the worker inside
    // its run.
    if (WhileProcessing) WhileProcessing(*this);
    if (FRun.Throws) throw std::runtime_error("gate refused");
    SentCount = FRun.Sent;
    Outcome1 = FRun.Outcome1;
    Outcome2 = FRun.Outcome2;
  }

 private:
  TProbe& FProbe;
  TRun FRun;
};

// The status rows the base is expected to provide, compared row by row with TMessageStatusRec's
// equality.
const std::vector<TMessageStatusRec> EightStatuses = {
    {0, "INORDER", false}, {1, "SENDED", false}, {2, "STOP", true},        {3, "ERRGATE", true},
    {4, "INPROC", false},  {5, "INPROC", true},  {6, "FORMATERROR", true}, {7, "SRVERROR", true},
};

// Only its address is used, as a non-null Context. WithContext false passes null instead.
int Context = 0;

class BaseThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLock(&TestLogLock);
    // Starting without an error log lets TearDown tell whether this test wrote one.
    test::RemovePath(ErrorLogFileName());
  }
  // A line the process log loses is reported in the error log.
  void TearDown() override {
    EXPECT_FALSE(std::filesystem::exists(ErrorLogFileName()));
    test::RemovePath(ErrorLogFileName());
  }

  std::unique_ptr<TTestWorker> NewWorker(const TRun& Run, const std::string& ServiceName = "MAIL") {
    auto Worker = std::make_unique<TTestWorker>(FProbe, Run);
    Worker->Settings.AccessLogPath = FLogs.Path();
    Worker->Settings.TempDir = FTemp.Path();
    Worker->ServiceName = ServiceName;
    Worker->ThreadName = "Sender1";
    Worker->Context = Run.WithContext ? &Context : nullptr;
    // Reports to the fixture's probe, which outlives the worker.
    Worker->OnFinish = [this](TBaseThread&, const std::string& ThreadName) {
      ++FProbe.Finished;
      FProbe.FinishedName = ThreadName;
    };
    // A leftover the base is expected to clear before ProcessMessages, as the summary test checks.
    Worker->RunStrings = {"left from before"};
    return Worker;
  }

  // Starts the worker, which then owns itself, and waits until it is gone.
  void RunToEnd(std::unique_ptr<TTestWorker> Worker) {
    const TThreadLink Link = Worker->Start();
    // After Start the worker deletes itself, and release keeps the unique_ptr from deleting it a
    // second time.
    Worker.release();
    AwaitEnd(Link);
  }

  std::string LogFile(const std::string& ServiceName = "MAIL") const {
    // The name carries the current date as FormatLogFileDate writes it, matching the file the
    // worker wrote during the test.
    return FLogs.Path() + "Relaybird" + ServiceName + "_" + FormatLogFileDate(std::chrono::system_clock::now()) +
           ".log";
  }

  // The one line of the log, checked for its frame, without time stamp.
  std::string OnlyLogLine(const std::string& ServiceName = "MAIL") const {
    const std::string Log = ReadFileBytes(LogFile(ServiceName));
    constexpr std::string_view Frame = "[00.00.0000 00:00:00.000]  ";
    // The first CRLF must be the last two bytes, so the log holds exactly one line.
    bool Framed = Log.size() >= Frame.size() + 2 && Log.find("\r\n") == Log.size() - 2;
    for (std::size_t i = 0; Framed && i < Frame.size(); ++i) {
      // Each '0' in Frame stands for any digit, and every other character must match exactly.
      Framed = Frame[i] == '0' ? std::isdigit(static_cast<unsigned char>(Log[i])) != 0 : Log[i] == Frame[i];
    }
    if (!Framed) return "not one log line: " + Log;
    return Log.substr(Frame.size(), Log.size() - Frame.size() - 2);
  }

  void MakeTempFiles() const {
    // MAIL belongs to the worker's service. SMS and own.tmp stand for files of others.
    std::filesystem::create_directories(FTemp.Path() + "MAIL/parts");
    std::filesystem::create_directories(FTemp.Path() + "SMS");
    WriteFileBytes(FTemp.Path() + "MAIL/letter.eml", "1");
    WriteFileBytes(FTemp.Path() + "MAIL/parts/attachment", "2");
    WriteFileBytes(FTemp.Path() + "SMS/text.txt", "3");
    WriteFileBytes(FTemp.Path() + "own.tmp", "4");
  }

  bool Exists(const std::string& Name) const { return std::filesystem::exists(FTemp.Path() + Name); }

  TTempDir FLogs;
  TTempDir FTemp;
  TProbe FProbe;
};

struct TSummaryCase {
  TRun Run;
  // When true, the test expects the not-sent line rather than the sent count.
  bool Failure;
};

class BaseThreadSummaryTest : public BaseThreadTest, public ::testing::WithParamInterface<TSummaryCase> {};

TEST_P(BaseThreadSummaryTest, RunEndsWithOneSummaryLine) {
  const TSummaryCase& Case = GetParam();
  RunToEnd(NewWorker(Case.Run));

  // For the first case, Format gets 3 sent out of 5 records.
  const std::string Text = Case.Failure ? cstNotSendedMessage
                                        : Format(cstSendedMessages, Case.Run.Sent, Case.Run.Records);
  EXPECT_EQ(OnlyLogLine(), "(Sender1) " + Text);
  // Both probe fields were captured inside ProcessMessages, so they show that statuses were filled
  // and the leftover cleared before processing.
  EXPECT_EQ(FProbe.Statuses, EightStatuses);
  EXPECT_TRUE(FProbe.RunStrings.empty());
}

INSTANTIATE_TEST_SUITE_P(Summaries, BaseThreadSummaryTest,
                         ::testing::Values(TSummaryCase{{.Records = 5, .Sent = 3}, false},
                                           TSummaryCase{{.Records = 4, .Outcome1 = 1}, false},
                                           TSummaryCase{{.Records = 4, .Outcome2 = 1}, false},
                                           TSummaryCase{{.Records = 4, .Outcome1 = 1, .Outcome2 = 2}, true},
                                           TSummaryCase{{.Records = 2, .Sent = 2, .Outcome1 = 1, .Outcome2 = 1},
                                                        false}));

class BaseThreadNothingToSendTest : public BaseThreadTest, public ::testing::WithParamInterface<TRun> {};

TEST_P(BaseThreadNothingToSendTest, RunStopsAfterLoadingWithoutSending) {
  MakeTempFiles();
  RunToEnd(NewWorker(GetParam()));

  EXPECT_TRUE(FProbe.Loaded);
  EXPECT_FALSE(FProbe.Processed);
  EXPECT_EQ(OnlyLogLine(), "(Sender1) " + cstNotSendedMessage);
  // When nothing was sent, the service's temporary files stay.
  EXPECT_TRUE(Exists("MAIL/letter.eml"));
  EXPECT_EQ(FProbe.Finished, 1);
  EXPECT_TRUE(FProbe.Destroyed);
}

// Each case gives the run nothing to process: no context, no opened table, or no rows.
INSTANTIATE_TEST_SUITE_P(Cases, BaseThreadNothingToSendTest,
                         ::testing::Values(TRun{.WithContext = false}, TRun{.OpenTable = false},
                                           TRun{.Records = 0}));

TEST_F(BaseThreadTest, RunRemovesTheFilesOfItsServiceOnly) {
  MakeTempFiles();
  auto Worker = NewWorker({.Sent = 5});
  // A doubled slash in TempDir must not change which files are removed.
  Worker->Settings.TempDir = FTemp.Path() + "/";
  RunToEnd(std::move(Worker));

  EXPECT_FALSE(Exists("MAIL/letter.eml"));
  EXPECT_FALSE(Exists("MAIL/parts/attachment"));
  // Directories under the service's folder stay, and only the files in them go.
  EXPECT_TRUE(Exists("MAIL/parts"));
  EXPECT_TRUE(Exists("SMS/text.txt"));
  EXPECT_TRUE(Exists("own.tmp"));
}

TEST_F(BaseThreadTest, RunRemovesALinkInItsFolderButNotWhatItNames) {
  MakeTempFiles();
  // A link from MAIL into SMS, which removing must not follow.
  std::filesystem::create_directory_symlink(FTemp.Path() + "SMS", FTemp.Path() + "MAIL/to-sms");
  RunToEnd(NewWorker({.Sent = 5}));

  EXPECT_FALSE(std::filesystem::is_symlink(FTemp.Path() + "MAIL/to-sms"));
  EXPECT_TRUE(Exists("SMS/text.txt"));
}

TEST_F(BaseThreadTest, WorkerWithoutServiceNameLeavesTheTemporaryDirectoryAlone) {
  MakeTempFiles();
  // With an empty service name, LogFile("") builds the name "Relaybird_" followed by the date.
  RunToEnd(NewWorker({.Sent = 5}, ""));

  EXPECT_EQ(OnlyLogLine(""), "(Sender1) " + Format(cstSendedMessages, 5, 5));
  EXPECT_TRUE(Exists("own.tmp"));
  EXPECT_TRUE(Exists("MAIL/letter.eml"));
}

TEST_F(BaseThreadTest, ErrorEndsTheRunButNotTheFinishAndIsWrittenDown) {
  // Errors reach the error log only while this handler is set, and it is cleared before the
  // checks.
  SetAssertHandler(&WriteErrorLog);
  MakeTempFiles();
  RunToEnd(NewWorker({.Throws = true}));
  SetAssertHandler(nullptr);

  EXPECT_TRUE(FProbe.Processed);
  EXPECT_EQ(FProbe.Finished, 1);
  EXPECT_EQ(FProbe.FinishedName, "Sender1");
  EXPECT_TRUE(FProbe.Destroyed);
  EXPECT_EQ(OnlyLogLine(), "(Sender1) The run ended on an error: gate refused");
  EXPECT_THAT(ReadFileBytes(ErrorLogFileName()), HasSubstr("(Sender1) The run ended on an error: gate refused"));
  // Removed here so that TearDown's check for an absent error log still holds.
  test::RemovePath(ErrorLogFileName());
  EXPECT_TRUE(Exists("MAIL/letter.eml"));
}

TEST_F(BaseThreadTest, WorkerAskedToTerminateBeforeItsRunDoesNothing) {
  auto Worker = NewWorker({.Sent = 5});
  Worker->Terminate();
  RunToEnd(std::move(Worker));

  EXPECT_FALSE(FProbe.Loaded);
  EXPECT_EQ(FProbe.Finished, 1);
  EXPECT_TRUE(FProbe.Destroyed);
  // No log file at all: a run stopped before it started writes no summary.
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(BaseThreadTest, LinkAsksARunningWorkerToEnd) {
  std::promise<void> Entered;
  auto Worker = NewWorker({.Sent = 1});
  bool SawRequest = false;
  Worker->WhileProcessing = [&](TTestWorker& Self) {
    // Tells the test that the worker is inside ProcessMessages, so Terminate reaches a running
    // worker.
    Entered.set_value();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bounded at 10 seconds, so a request that never arrives ends the worker instead of hanging
    // it.
    while (!Self.Terminated() && std::chrono::steady_clock::now() < Deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SawRequest = Self.Terminated();
  };
  TThreadLink Link = Worker->Start();
  Worker.release();
  EXPECT_EQ(Entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Still inside ProcessMessages, the worker must not yet count as finished.
  EXPECT_FALSE(Link.Finished());

  Link.Terminate();
  AwaitEnd(Link);

  EXPECT_TRUE(SawRequest);
  EXPECT_TRUE(Link.Finished());
  EXPECT_TRUE(FProbe.Destroyed);
}

TEST_F(BaseThreadTest, WorkersRunningTogetherWriteWholeLines) {
  constexpr int Workers = 4;
  // Each worker has its own probe, while they share the log file, the temporary directory and
  // Context.
  std::vector<TProbe> Probes(Workers);
  std::vector<TThreadLink> Links;
  for (int i = 0; i < Workers; ++i) {
    auto Worker = std::make_unique<TTestWorker>(Probes[i], TRun{.Records = 3, .Sent = 3});
    Worker->Settings.AccessLogPath = FLogs.Path();
    Worker->Settings.TempDir = FTemp.Path();
    Worker->ServiceName = "MAIL";
    Worker->ThreadName = "Sender" + std::to_string(i);
    Worker->Context = &Context;
    Links.push_back(Worker->Start());
    Worker.release();
  }
  for (const TThreadLink& Link : Links) AwaitEnd(Link);

  const std::string Log = ReadFileBytes(LogFile());
  for (int i = 0; i < Workers; ++i) {
    // Each line must appear whole, from the end of its stamp to its CRLF, so writes from different
    // workers must not interleave within a line.
    EXPECT_THAT(Log, HasSubstr("]  (Sender" + std::to_string(i) + ") " + Format(cstSendedMessages, 3, 3) + "\r\n"));
    EXPECT_TRUE(Probes[i].Destroyed);
  }
}

TEST_F(BaseThreadTest, FillMessageStatusAlwaysGivesTheEightRows) {
  auto Worker = NewWorker({});
  // Called twice, the rows must not be appended a second time.
  Worker->FillMessageStatus();
  Worker->FillMessageStatus();
  EXPECT_EQ(Worker->Statuses, EightStatuses);
  // Never started: the creator still owns it.
  Worker.reset();
  EXPECT_TRUE(FProbe.Destroyed);
}

struct TEventCase {
  bool ToEventLog;
  bool AccessSysLog;
  bool Copied;
};

class BaseThreadEventLogTest : public BaseThreadTest, public ::testing::WithParamInterface<TEventCase> {};

TEST_P(BaseThreadEventLogTest, EventLogCopyNeedsBothTheCallAndTheSettings) {
  const TEventCase& Case = GetParam();
  // Receives what the worker sends to the system event log, and Next gives no value when nothing
  // came.
  test::TEventLogReceiver EventLog;
  auto Worker = NewWorker({});
  Worker->Settings.AccessSysLog = Case.AccessSysLog;

  // The line always goes to the access log; only the event-log copy depends on the two flags.
  Worker->Log("gate closed", Case.ToEventLog);

  EXPECT_EQ(OnlyLogLine(), "(Sender1) gate closed");
  const auto Datagram = EventLog.Next();
  ASSERT_EQ(Datagram.has_value(), Case.Copied);
  if (Case.Copied) {
    EXPECT_THAT(*Datagram, HasSubstr("Module error [MAIL] ["));
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, BaseThreadEventLogTest,
                         ::testing::Values(TEventCase{true, true, true}, TEventCase{true, false, false},
                                           TEventCase{false, true, false}));

}  // namespace

// Defined in relaybird, the namespace of TMessageStatusRec, and outside the anonymous namespace,
// so googletest finds it by argument-dependent lookup when it prints a failed comparison.
void PrintTo(const TMessageStatusRec& Status, std::ostream* Out) {
  *Out << Status.Code << " " << Status.Name << " " << Status.Failed;
}

}  // namespace relaybird
