/*
 * Tests assertion reporting and the error log file. AssertionTest resets the global assert handler
 * around each test and checks two things: with no handler, AssertFailed prints to standard error,
 * and RB_ASSERT passes message, file and line to a handler only when its condition is false.
 * ErrorLogTest installs WriteErrorLog as the handler and deletes the log beside the executable
 * before and after each test. It then checks the entry layout, the time stamp, the file mode
 * rules, appending, and that a failed open throws with ErrorLogLock released.
 */
#include "diagnostics/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>
#include <vector>

#include "diagnostics/assertion.h"
#include "diagnostics/time_stamp.h"
#include "local_time.h"
#include "platform/exe_path.h"
#include "test_support.h"

namespace relaybird {
namespace {

struct TAssertCall {
  std::string Message;
  std::string SourceFile;
  int LineNumber;
};

// Global because the handler is a plain function pointer with no state, and cleared in SetUp.
std::vector<TAssertCall> AssertCalls;

void RecordAssert(const std::string& Message, const std::string& SourceFile, int LineNumber,
                  const void*) {
  AssertCalls.push_back({Message, SourceFile, LineNumber});
}

class AssertionTest : public ::testing::Test {
 protected:
  // Resetting the handler keeps a handler from an earlier test out of this one.
  void SetUp() override {
    AssertCalls.clear();
    SetAssertHandler(nullptr);
  }
  void TearDown() override { SetAssertHandler(nullptr); }
};

TEST_F(AssertionTest, WithoutHandlerTheTextGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  AssertFailed("Нет связи", "uService", 873);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Нет связи (uService, line 873)\n");
}

TEST_F(AssertionTest, HandlerGetsMessageFileAndLineOfFailedAssertionsOnly) {
  SetAssertHandler(&RecordAssert);
  EXPECT_EQ(GetAssertHandler(), &RecordAssert);
  RB_ASSERT(1 + 1 == 2, "never reported");
  // __LINE__ + 1 names the failing assertion's line, so this line must stay directly above it.
  const int FailingLine = __LINE__ + 1;
  RB_ASSERT(1 + 1 == 3, std::string("reported"));
  // Exactly one call, because the true assertion above reported nothing.
  ASSERT_EQ(AssertCalls.size(), 1u);
  EXPECT_EQ(AssertCalls[0].Message, "reported");
  EXPECT_EQ(AssertCalls[0].SourceFile, __FILE__);
  EXPECT_EQ(AssertCalls[0].LineNumber, FailingLine);
}

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RemovePath(ErrorLogFileName());
    SetAssertHandler(&WriteErrorLog);
  }
  void TearDown() override {
    SetAssertHandler(nullptr);
    test::RemovePath(ErrorLogFileName());
  }
};

TEST_F(ErrorLogTest, FileLiesBesideTheExecutable) {
  EXPECT_EQ(ErrorLogFileName(), ExecutableDir() + "Relaybird_Errors.log");
}

TEST_F(ErrorLogTest, TwoAssertionsGiveTwoEntriesEachFollowedByAnEmptyLine) {
  // Each entry is a stamp line, then file, tab, line, tab and message, then an empty line, all
  // ending in CR LF. The tab inside the second message is written unchanged.
  AssertFailed("Ошибка логирования. Сообщение: x", "CommonUtils", 216);
  AssertFailed("second\twith tab", "uService", 873);
  EXPECT_EQ(test::MaskTimeStamps(test::ReadFileBytes(ErrorLogFileName())),
            "[STAMP]\r\nCommonUtils\t216\tОшибка логирования. Сообщение: x\r\n\r\n"
            "[STAMP]\r\nuService\t873\tsecond\twith tab\r\n\r\n");
}

TEST_F(ErrorLogTest, StampIsTheTimeOfWriting) {
  // Before is floored to whole milliseconds so the loop below can try every millisecond up to
  // After. The stamp is the 23 characters after the opening bracket.
  const auto Before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  WriteErrorLog("m", "f", 1, nullptr);
  const auto After = std::chrono::system_clock::now();
  const std::string Stamp = test::ReadFileBytes(ErrorLogFileName()).substr(1, 23);
  bool Within = false;
  for (auto Time = Before; Time <= After && !Within; Time += std::chrono::milliseconds(1)) {
    Within = FormatLogTimeStamp(Time) == Stamp;
  }
  EXPECT_TRUE(Within) << Stamp;
}

TEST_F(ErrorLogTest, ANewFileGetsTheLogFileModeAndAnOldOneKeepsItsOwn) {
  // A 022 umask alone would allow 0644, so a result of 0640 shows the mode is set by the log code.
  // After the chmod to 0600, a second write keeps the file's own mode.
  const mode_t Before = umask(022);
  WriteErrorLog("m", "f", 1, nullptr);
  umask(Before);
  struct stat Info {};
  ASSERT_EQ(stat(ErrorLogFileName().c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  ASSERT_EQ(chmod(ErrorLogFileName().c_str(), 0600), 0);
  WriteErrorLog("m", "f", 1, nullptr);
  ASSERT_EQ(stat(ErrorLogFileName().c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0600u);
}

TEST_F(ErrorLogTest, ExistingEntriesAreKept) {
  test::WriteFileBytes(ErrorLogFileName(), "earlier\r\n");
  WriteErrorLog("m", "f", 1, nullptr);
  EXPECT_EQ(test::MaskTimeStamps(test::ReadFileBytes(ErrorLogFileName())),
            "earlier\r\n[STAMP]\r\nf\t1\tm\r\n\r\n");
}

TEST_F(ErrorLogTest, FileThatCannotBeOpenedRaisesAfterReleasingTheLock) {
  // A directory at the log's path makes opening it fail.
  ASSERT_EQ(::mkdir(ErrorLogFileName().c_str(), 0755), 0);
  EXPECT_THROW(AssertFailed("lost", "f", 1), std::system_error);
  bool LockFree = false;
  // try_lock runs on another thread so that ownership by the test thread cannot make it succeed.
  std::thread Probe([&] {
    LockFree = ErrorLogLock().try_lock();
    if (LockFree) ErrorLogLock().unlock();
  });
  Probe.join();
  EXPECT_TRUE(LockFree);
}

}  // namespace
}  // namespace relaybird
