#pragma once
#include <mutex>
#include <string>

#include "relaybird/export.h"

namespace relaybird {

// Appends "[time]" CR LF "SourceFile\tLine\tMessage" CR LF CR LF to
// Relaybird_Errors.log in AccountDataDir(). Errors reach the caller; a link
// or a FIFO in the file's place is refused.
// Thread-safe: entries are serialised by ErrorLogLock.
RELAYBIRD_API void WriteErrorLog(const std::string& Message, const std::string& SourceFile, int LineNumber,
                   const void* ErrorAddress);

// WriteErrorLog, but an error log that cannot be written (a link or a FIFO
// in its place among them) costs the program nothing: the entry and the
// reason go to standard error instead.
RELAYBIRD_API void WriteErrorLogOrStderr(const std::string& Message, const std::string& SourceFile, int LineNumber,
                                         const void* ErrorAddress);

RELAYBIRD_API std::string ErrorLogFileName();
RELAYBIRD_API std::mutex& ErrorLogLock();

}  // namespace relaybird
