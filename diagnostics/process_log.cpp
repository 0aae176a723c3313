/*
 * Appends time-stamped lines to a daily log file named from the log folder, the service title, the
 * writer's name and the date, and optionally copies each line to the event log. Nothing is written
 * until SetLogLock has installed a recursive mutex, and a null Sender also writes nothing.
 * SetLogClock can replace the system clock for both the file's date and the line's time stamp.
 * Each line opens the file, takes an exclusive flock, appends and closes it, so no handle outlives
 * a call. Failures go to AssertFailed instead of reaching the caller.
 */
#include "relaybird/process_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "core/account_folders.h"
#include "diagnostics/append_file.h"
#include "diagnostics/assertion.h"
#include "diagnostics/time_stamp.h"
#include "relaybird/catalogue.h"
#include "i18n/translator.h"
#include "platform/event_log.h"
#include "platform/exe_path.h"
#include "platform/file_modes.h"
#include "platform/text_encoding.h"
#include "relaybird/text_format.h"

namespace relaybird {

namespace {

std::atomic<std::recursive_mutex*> LogLock{nullptr};
std::atomic<TLogClock> LogClock{nullptr};

std::chrono::system_clock::time_point LogNow() {
  const TLogClock Clock = LogClock.load();
  return Clock ? Clock() : std::chrono::system_clock::now();
}

std::string LogDirectory(const std::string& LogPath) {
  // Trailing delimiters are dropped because LogFileName adds its own "/" after the directory.
  std::string Directory = ExcludeTrailingPathDelimiters(LogPath);
  // A path of delimiters only names no directory: the account's folder is meant.
  if (Trim(Directory).empty()) Directory = ExcludeTrailingPathDelimiters(AccountDataDir());
  return Directory;
}

std::string WriterLogName(const TObject* Sender, const std::string& LogName) {
  // A worker sender's service name overrides LogName, and a blank LogName adds nothing to the file
  // name.
  if (const auto* Worker = dynamic_cast<const TWorkerLogSender*>(Sender)) {
    return Worker->LogServiceName();
  }
  return Trim(LogName).empty() ? std::string() : LogName;
}

std::string LogFileName(const TObject* Sender, const std::string& LogPath,
                        const std::string& LogName, std::chrono::system_clock::time_point Date) {
  return LogDirectory(LogPath) + "/" + ServiceTitle + WriterLogName(Sender, LogName) + "_" +
         FormatLogFileDate(Date) + ".log";
}

// Neither step is an error by itself: when it fails, the append does.
void PrepareLogFile(const std::string& FileName) {
  const std::string Directory = ExtractFilePath(FileName);
  if (!DirectoryExists(Directory)) ForceDirectoriesWithMode(Directory, LogFolderMode);
  // Without O_TRUNC a file another writer created meanwhile keeps its lines.
  std::string Reason;
  // The file is created here with LogFileMode because AppendLine only opens an existing one. A
  // file lacking owner write permission gets it back.
  const int Handle = OpenRegularFile(FileName, O_RDONLY, LogFileMode, Reason);
  if (Handle < 0) return;
  struct stat Status {};
  if (::fstat(Handle, &Status) == 0 && (Status.st_mode & S_IWUSR) == 0) ::fchmod(Handle, Status.st_mode | S_IWUSR);
  ::close(Handle);
}

void AppendLine(const std::string& FileName, const std::string& Line) {
  TAppendFile File(FileName, TAppendFile::TOpenMode::ExistingOnly);
  File.LockAgainstWriters();
  File.Write(Line + "\r\n");
  File.Close();
}

void CopyToEventLog(const TObject* Sender, const std::string& Line) {
  if (const auto* Worker = dynamic_cast<const TWorkerLogSender*>(Sender)) {
    // Worker lines get category 3 and a service prefix, the service object's own lines get 2, and
    // all others get 1.
    ReportEvent(ServiceSysName, 3, "[" + Worker->LogServiceName() + "] " + Line);
  } else if (Sender->ClassName() == "TRelaybirdSrv") {
    ReportEvent(ServiceSysName, 2, Line);
  } else {
    ReportEvent(ServiceSysName, 1, Line);
  }
}

}  // namespace

std::string ProcessLogFileName(const TObject* Sender, const std::string& LogPath,
                               const std::string& LogName) {
  return LogFileName(Sender, LogPath, LogName, LogNow());
}

void SetLogLock(std::recursive_mutex* Lock) {
  // A null lock is ignored, so once set the lock cannot be cleared.
  if (Lock) LogLock.store(Lock);
}

std::recursive_mutex* GetLogLock() { return LogLock.load(); }

void SetLogClock(TLogClock Clock) { LogClock.store(Clock); }

void WriteProcessLog(const TObject* Sender, const std::string& Msg, const std::string& LogPath,
                     const std::string& LogName, bool ToEventLog) {
  std::recursive_mutex* const Lock = LogLock.load();
  if (!Sender || !Lock) return;
  // The day of the file is fixed before waiting for the lock.
  const std::string FileName = ProcessLogFileName(Sender, LogPath, LogName);
  PrepareLogFile(FileName);

  // Locking inside the try lets a failed lock be reported like a failed append.
  std::unique_lock<std::recursive_mutex> Guard(*Lock, std::defer_lock);
  try {
    Guard.lock();
    const std::string Line =
        "[" + FormatLogTimeStamp(LogNow()) + "]  " + ReplaceAll(Msg, "\r\n", " ");
    AppendLine(FileName, Line);
    if (ToEventLog) CopyToEventLog(Sender, Line);
  } catch (const std::exception& Error) {
    // The line is lost; the error log says so, and why. A failure of the
    // error log itself leaves this call, the guard releasing the lock.
    AssertFailed(Format(TranslatePhrase("WORDS", "cstLogerErrorOfFileName",
                                        cstLogerErrorOfFileName),
                        Msg) + " (" + Error.what() + ")",
                 "CommonUtils", 216);
  }
}

}  // namespace relaybird
