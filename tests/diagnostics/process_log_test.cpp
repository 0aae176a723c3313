/*
 * Tests WriteProcessLog and ProcessLogFileName. The fixture installs a recursive test lock, a
 * controllable clock and WriteErrorLog as the assert handler, and removes log files beside the
 * executable before and after each test. Most writes go to a temporary folder. Failures are
 * observed through the error log text, with time stamps masked, and event log copies through a
 * local receiver. The tests cover stamping and line-break handling, file naming, folder and file
 * modes, fallbacks, lock contention, error reporting, event log copies and concurrent writers.
 */
#include "relaybird/process_log.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "catalogue_environment.h"
#include "diagnostics/assertion.h"
#include "diagnostics/error_log.h"
#include "event_log_receiver.h"
#include "relaybird/catalogue.h"
#include "i18n/translator.h"
#include "local_time.h"
#include "platform/event_log.h"
#include "platform/exe_path.h"
#include "test_support.h"

namespace relaybird {
namespace {

using test::LocalTime;
using test::ReadFileBytes;

// Registers the environment during static initialization, before any test runs.
const auto* const CatalogueEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::TCatalogueEnvironment);

// The three senders differ only in class name and, for the worker, in service name. These choose
// the file name and the event text: DataBase, Service, or Module [MAIL].
class TPlainSender : public TObject {
 public:
  std::string ClassName() const override { return "TDataModule"; }
};

class TServiceSender : public TObject {
 public:
  std::string ClassName() const override { return "TRelaybirdSrv"; }
};

class TWorkerSender : public TWorkerLogSender {
 public:
  std::string ClassName() const override { return "TMailThread"; }
  std::string LogServiceName() const override { return "MAIL"; }
};

// Recursive so that a thread holding it may still log, as one test below does.
std::recursive_mutex TestLogLock;

// The log clock: a fixed instant, or one instant for the first reading and
// another for every later one.
std::atomic<std::int64_t> FirstReading{0};
// Every reading after the first returns this instant.
std::atomic<std::int64_t> LaterReadings{0};
std::atomic<int> Readings{0};

// fetch_add hands out one index per call, so exactly one reading gets FirstReading even when
// several threads read at once.
std::chrono::system_clock::time_point TestClock() {
  const std::int64_t Ms = Readings.fetch_add(1) == 0 ? FirstReading.load() : LaterReadings.load();
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(Ms));
}

std::int64_t EpochMs(std::chrono::system_clock::time_point Time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count();
}

void SetClock(std::chrono::system_clock::time_point First,
              std::chrono::system_clock::time_point Later) {
  FirstReading = EpochMs(First);
  LaterReadings = EpochMs(Later);
  // Resetting the count makes the next reading the first again.
  Readings = 0;
}

// Formats as "[03.05.2011 09:07:05.042]" followed by two spaces, in the day's file
// Relaybird_2011_05_03.log.
const auto May3 = LocalTime(2011, 5, 3, 9, 7, 5, 42);
const std::string May3Stamp = "[03.05.2011 09:07:05.042]  ";
const std::string May3File = "Relaybird_2011_05_03.log";

class ProcessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lock and clock are installed before any write, so every line of a test uses the fixed
    // instant.
    SetLogLock(&TestLogLock);
    SetClock(May3, May3);
    SetLogClock(&TestClock);
    SetAssertHandler(&WriteErrorLog);
    RemoveFilesBesideExecutable();
  }
  void TearDown() override {
    SetLogClock(nullptr);
    SetAssertHandler(nullptr);
    RemoveFilesBesideExecutable();
  }
  static void RemoveFilesBesideExecutable() {
    for (const char* Name : {"Relaybird_Errors.log", "default.ini", May3File.c_str()}) {
      test::RemovePath(ExecutableDir() + Name);
    }
  }
  static std::string ErrorLogText() {
    // An empty string means no failure was recorded, whether or not the file exists.
    return FileExists(ErrorLogFileName()) ? test::MaskTimeStamps(ReadFileBytes(ErrorLogFileName()))
                                          : std::string();
  }
  // A location no file can be created in: a directory below a regular file.
  std::string UnwritableLogPath() {
    // "plain" is a regular file, so any path below it fails with "Not a directory".
    test::WriteFileBytes(Dir.Path() + "plain", "");
    return Dir.Path() + "plain/logs";
  }

  test::TTempDir Dir;
  test::TEventLogReceiver EventLog;
  TPlainSender Plain;
  TServiceSender Service;
  TWorkerSender Worker;
};

TEST_F(ProcessLogTest, LinesAreStampedAndLineBreakPairsBecomeSpaces) {
  // Only the CR LF pair becomes a space. A lone CR, a lone LF and an LF CR pair stay as they are,
  // two pairs give two spaces, and an empty message still gets a stamped line.
  const struct {
    const char* Msg;
    const char* Written;
  } Cases[] = {
      {"Сервис запущен", "Сервис запущен"},
      {"two\r\nlines", "two lines"},
      {"a\r\n\r\nb", "a  b"},
      {"lone\rreturn", "lone\rreturn"},
      {"lone\nfeed", "lone\nfeed"},
      {"reversed\n\rpair", "reversed\n\rpair"},
      {"", ""},
  };
  std::string Expected;
  for (const auto& Case : Cases) {
    // The doubled trailing slashes collapse and the missing folders are created, so every line
    // lands in logs/day/.
    WriteProcessLog(&Service, Case.Msg, Dir.Path() + "logs/day///", "", false);
    Expected += May3Stamp + Case.Written + "\r\n";
  }
  // The lock is re-entrant: its holder may log.
  {
    // Logging while this thread holds the lock would deadlock if the lock were not re-entrant.
    const std::lock_guard<std::recursive_mutex> Held(TestLogLock);
    WriteProcessLog(&Service, "while held", Dir.Path() + "logs/day", "", false);
    Expected += May3Stamp + "while held\r\n";
  }
  EXPECT_EQ(ReadFileBytes(Dir.Path() + "logs/day/" + May3File), Expected);
  EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(ProcessLogTest, FileNameFollowsDirectoryWriterAndDate) {
  const std::string Beside = ExecutableDir() + May3File;
  // Trailing slashes are trimmed and a blank log name is ignored. A worker always uses its service
  // name, even over an explicit log name. An empty, blank or slash-only path falls back to the
  // executable's folder; for example, "///" is trimmed to nothing.
  const struct {
    const TObject* Sender;
    std::string LogPath;
    std::string LogName;
    std::string FileName;
  } Cases[] = {
      {&Service, "/var/log/rb", "", "/var/log/rb/" + May3File},
      {&Service, "/var/log/rb////", "", "/var/log/rb/" + May3File},
      {&Plain, "/var/log/rb/", "Config", "/var/log/rb/RelaybirdConfig_2011_05_03.log"},
      {&Plain, "/var/log/rb", " \t ", "/var/log/rb/" + May3File},
      {&Worker, "/var/log/rb", "", "/var/log/rb/RelaybirdMAIL_2011_05_03.log"},
      {&Worker, "/var/log/rb", "Other", "/var/log/rb/RelaybirdMAIL_2011_05_03.log"},
      {&Service, "", "", Beside},
      {&Service, "   ", "", Beside},
      {&Service, "///", "", Beside},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ProcessLogFileName(Case.Sender, Case.LogPath, Case.LogName), Case.FileName)
        << "'" << Case.LogPath << "' '" << Case.LogName << "'";
  }
}

// The owner writes the logs and its group reads them, whatever the umask; a
// folder that exists keeps its mode.
TEST_F(ProcessLogTest, NewLogFoldersAndFilesGetTheLogModes) {
  // The existing folder is given 0755 so the test can check it keeps that mode.
  std::filesystem::create_directory(Dir.Path() + "kept");
  std::filesystem::permissions(Dir.Path() + "kept", std::filesystem::perms(0755));
  // A 077 umask would remove group read, so 0750 and 0640 under both masks show the modes are set
  // explicitly.
  for (const mode_t Mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(Mask);
    // Top does not exist yet, so two folder levels are created.
    const std::string Top = Dir.Path() + "kept/" + std::to_string(Mask);
    const mode_t Before = umask(Mask);
    WriteProcessLog(&Service, "line", Top + "/logs", "", false);
    umask(Before);
    const auto Mode = [](const std::string& Path) {
      struct stat Info {};
      EXPECT_EQ(stat(Path.c_str(), &Info), 0) << Path;
      return Info.st_mode & 07777;
    };
    EXPECT_EQ(Mode(Top), 0750u);
    EXPECT_EQ(Mode(Top + "/logs"), 0750u);
    EXPECT_EQ(Mode(Top + "/logs/" + May3File), 0640u);
    EXPECT_EQ(Mode(Dir.Path() + "kept"), 0755u);
  }
  EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(ProcessLogTest, BlankLogPathWritesBesideTheExecutable) {
  WriteProcessLog(&Service, "beside", " ", "", false);
  EXPECT_EQ(ReadFileBytes(ExecutableDir() + May3File), May3Stamp + "beside\r\n");
}

TEST_F(ProcessLogTest, WorkerWritesItsOwnFile) {
  WriteProcessLog(&Service, "service line", Dir.Path(), "", false);
  // Both senders write to the same folder but to separate files.
  WriteProcessLog(&Worker, "(Sender1) worker line", Dir.Path(), "", false);
  EXPECT_EQ(ReadFileBytes(Dir.Path() + May3File), May3Stamp + "service line\r\n");
  EXPECT_EQ(ReadFileBytes(Dir.Path() + "RelaybirdMAIL_2011_05_03.log"),
            May3Stamp + "(Sender1) worker line\r\n");
}

TEST_F(ProcessLogTest, NullSenderWritesNothingAnywhere) {
  // Even with the event log flag on, a null sender creates no folder, sends no copy and records no
  // failure.
  WriteProcessLog(nullptr, "nothing", Dir.Path() + "logs", "", true);
  EXPECT_FALSE(DirectoryExists(Dir.Path() + "logs"));
  EXPECT_FALSE(EventLog.Next());
  EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(ProcessLogTest, ReadOnlyFileIsMadeWritableAndAppended) {
  const std::string FileName = Dir.Path() + May3File;
  test::WriteFileBytes(FileName, "kept\r\n");
  // The read-only file is reopened for writing and appended to, not replaced, and it keeps owner
  // write afterwards.
  ASSERT_EQ(::chmod(FileName.c_str(), 0444), 0);
  WriteProcessLog(&Service, "appended", Dir.Path(), "", false);
  EXPECT_EQ(ReadFileBytes(FileName), "kept\r\n" + May3Stamp + "appended\r\n");
  struct stat Status {};
  ASSERT_EQ(::stat(FileName.c_str(), &Status), 0);
  EXPECT_NE(Status.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(ProcessLogTest, MessageOfMidnightIsStampedNewDayInPreviousDaysFile) {
  // The file name comes from the first clock reading, 23:59:59.999 on May 3, and the stamp from
  // the second, 00:00:00.001 on May 4. So the file is chosen before the stamp is taken.
  SetClock(LocalTime(2011, 5, 3, 23, 59, 59, 999), LocalTime(2011, 5, 4, 0, 0, 0, 1));
  WriteProcessLog(&Service, "late", Dir.Path(), "", false);
  EXPECT_EQ(ReadFileBytes(Dir.Path() + May3File), "[04.05.2011 00:00:00.001]  late\r\n");
  EXPECT_FALSE(FileExists(Dir.Path() + "Relaybird_2011_05_04.log"));
}

TEST_F(ProcessLogTest, UnwritableLocationLosesTheLineAndRecordsTheFailure) {
  const std::string LogPath = UnwritableLogPath();
  // The lost line goes to the error log with its CR LF kept, followed by the system error text. No
  // event log copy is sent despite the flag.
  WriteProcessLog(&Service, "Строка\r\nпотеряна", LogPath, "", true);
  EXPECT_FALSE(EventLog.Next());
  EXPECT_EQ(ErrorLogText(),
            "[STAMP]\r\nCommonUtils\t216\tОшибка логирования. Сообщение: Строка\r\nпотеряна (Cannot open file \"" +
                LogPath + "/Relaybird_2011_05_03.log\": Not a directory)\r\n\r\n");
}

TEST_F(ProcessLogTest, FileHeldByAnotherWriterFailsTheAppend) {
  const std::string FileName = Dir.Path() + May3File;
  test::WriteFileBytes(FileName, "");
  const int Other = ::open(FileName.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(Other, 0);
  // An exclusive lock held through another descriptor makes the append fail at once with "Resource
  // temporarily unavailable". The line is lost, not delayed.
  ASSERT_EQ(::flock(Other, LOCK_EX), 0);
  WriteProcessLog(&Service, "refused", Dir.Path(), "", false);
  ::close(Other);
  WriteProcessLog(&Service, "accepted", Dir.Path(), "", false);
  EXPECT_EQ(ReadFileBytes(FileName), May3Stamp + "accepted\r\n");
  EXPECT_EQ(ErrorLogText(),
            "[STAMP]\r\nCommonUtils\t216\tОшибка логирования. Сообщение: refused (Cannot lock file \"" + FileName +
                "\": Resource temporarily unavailable)\r\n\r\n");
}

TEST_F(ProcessLogTest, FailingErrorLogReachesTheCallerWithTheLockReleased) {
  // With both the log file and the error log unwritable, the std::system_error reaches the caller.
  ASSERT_EQ(::mkdir(ErrorLogFileName().c_str(), 0755), 0);
  EXPECT_THROW(WriteProcessLog(&Service, "lost", UnwritableLogPath(), "", false),
               std::system_error);
  bool LockFree = false;
  // The lock is probed from another thread because the recursive lock would let its owner succeed
  // anyway.
  std::thread Probe([&] {
    LockFree = TestLogLock.try_lock();
    if (LockFree) TestLogLock.unlock();
  });
  Probe.join();
  EXPECT_TRUE(LockFree);
}

TEST_F(ProcessLogTest, EventLogCopyCarriesTheLineWithTheSendersEventText) {
  const struct {
    const TObject* Sender;
    const char* Text;
  } Cases[] = {
      {&Plain, "DataBase error "},
      {&Service, "Service error "},
      {&Worker, "Module error [MAIL] "},
  };
  for (const auto& Case : Cases) {
    WriteProcessLog(Case.Sender, "first\r\nsecond", Dir.Path(), "", true);
    const auto Datagram = EventLog.Next();
    ASSERT_TRUE(Datagram) << Case.Text;
    // Only the tail is compared, since the datagram carries a header between "<14>" (the syslog
    // priority for user facility, informational) and the text.
    const std::string Expected =
        std::string("RelaybirdSrv: ") + Case.Text + May3Stamp + "first second";
    ASSERT_GE(Datagram->size(), Expected.size());
    EXPECT_EQ(Datagram->substr(0, 4), "<14>");
    EXPECT_EQ(Datagram->substr(Datagram->size() - Expected.size()), Expected);
  }
  // With the flag off, no datagram is sent.
  WriteProcessLog(&Service, "no copy", Dir.Path(), "", false);
  EXPECT_FALSE(EventLog.Next());
}

TEST_F(ProcessLogTest, UnreachableEventLogIsSilent) {
  // A missing socket drops the copy silently: the file is still written and no failure is
  // recorded.
  SetEventLogSocketPath(Dir.Path() + "no-such.sock");
  WriteProcessLog(&Service, "still written", Dir.Path(), "", true);
  EXPECT_EQ(ReadFileBytes(Dir.Path() + May3File), May3Stamp + "still written\r\n");
  EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(ProcessLogTest, ConcurrentWritersLeaveWholeLinesOnly) {
  constexpr int Threads = 8;
  constexpr int LinesPerThread = 300;
  // Few enough to fit the receiver's queue.
  constexpr int EventCopies = 5;
  // Long padded lines make any interleaving between writers show up as a broken line.
  const std::string Padding(200, '#');
  std::vector<std::thread> Writers;
  for (int T = 0; T < Threads; ++T) {
    Writers.emplace_back([&, T] {
      // Each thread has its own worker sender, but all of them write to the same RelaybirdMAIL
      // file.
      const TWorkerSender OwnWorker;
      for (int I = 0; I < LinesPerThread; ++I) {
        const std::string Msg = std::to_string(T) + ":" + std::to_string(I) + " " + Padding;
        // Only thread 0's first lines are copied, so the receiver sees exactly EventCopies
        // datagrams.
        WriteProcessLog(&Service, Msg, Dir.Path(), "", T == 0 && I < EventCopies);
        WriteProcessLog(&OwnWorker, Msg, Dir.Path(), "", false);
      }
    });
  }
  for (std::thread& Writer : Writers) Writer.join();

  for (const std::string& Name : {May3File, std::string("RelaybirdMAIL_2011_05_03.log")}) {
    const std::string Text = ReadFileBytes(Dir.Path() + Name);
    std::set<std::string> Seen;
    std::size_t Start = 0;
    while (Start < Text.size()) {
      // Text without a final CR LF means a torn last line.
      const std::size_t End = Text.find("\r\n", Start);
      ASSERT_NE(End, std::string::npos) << Name;
      const std::string Line = Text.substr(Start, End - Start);
      ASSERT_EQ(Line.substr(0, May3Stamp.size()), May3Stamp) << Line;
      // The length arithmetic picks out the space and padding that end every whole message.
      ASSERT_EQ(Line.substr(Line.size() - Padding.size() - 1), " " + Padding) << Line;
      Seen.insert(Line.substr(May3Stamp.size()));
      Start = End + 2;
    }
    // Every "T:I" prefix is unique, so 2400 distinct lines show that none were lost or duplicated.
    EXPECT_EQ(Seen.size(), static_cast<std::size_t>(Threads * LinesPerThread)) << Name;
  }
  int Copies = 0;
  while (EventLog.Next()) ++Copies;
  EXPECT_EQ(Copies, EventCopies);
  EXPECT_EQ(ErrorLogText(), "");
}

}  // namespace
}  // namespace relaybird
