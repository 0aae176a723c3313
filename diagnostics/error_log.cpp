/*
 * Builds one error-log entry and appends it to the account's error log under a process-wide mutex,
 * creating the folder and the file when they are missing; the fallback variant turns any
 * std::exception from that path into a line on standard error.
 */
#include "diagnostics/error_log.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "core/account_folders.h"
#include "diagnostics/append_file.h"
#include "diagnostics/time_stamp.h"
#include "platform/exe_path.h"

namespace relaybird {

std::string ErrorLogFileName() { return AccountDataDir() + "Relaybird_Errors.log"; }

std::mutex& ErrorLogLock() {
  static std::mutex Lock;
  return Lock;
}

void WriteErrorLog(const std::string& Message, const std::string& SourceFile, int LineNumber,
                   const void* /*ErrorAddress*/) {
  // The lock is held across folder creation and the append, so entries from different threads
  // never interleave in the file.
  const std::lock_guard<std::mutex> Guard(ErrorLogLock());
  const std::string FileName = ErrorLogFileName();
  const std::string Directory = ExtractFilePath(FileName);
  if (!DirectoryExists(Directory)) ForceDirectories(Directory);
  const std::string Entry = "[" + FormatLogTimeStamp(std::chrono::system_clock::now()) +
                            "]\r\n" + SourceFile + "\t" + std::to_string(LineNumber) + "\t" +
                            Message + "\r\n\r\n";
  TAppendFile File(FileName, TAppendFile::TOpenMode::CreateMissing);
  File.Write(Entry);
  File.Close();
}

void WriteErrorLogOrStderr(const std::string& Message, const std::string& SourceFile, int LineNumber,
                           const void* ErrorAddress) {
  // Only std::exception is caught, and the line printed instead carries no time stamp.
  try {
    WriteErrorLog(Message, SourceFile, LineNumber, ErrorAddress);
  } catch (const std::exception& Error) {
    const std::string Line = std::string("The error log is not written: ") + Error.what() + "; the entry: " +
                             SourceFile + "\t" + std::to_string(LineNumber) + "\t" + Message + "\n";
    std::fputs(Line.c_str(), stderr);
  }
}

}  // namespace relaybird
