#include "relaybird/base_thread.h"

#include <exception>

#include "core/folder_cleanup.h"
#include "diagnostics/assertion.h"
#include "diagnostics/journal.h"
#include "relaybird/process_log.h"
#include "relaybird/catalogue.h"
#include "platform/exe_path.h"
#include "platform/text_encoding.h"
#include "relaybird/text_format.h"

namespace relaybird {

void TBaseThread::Log(const std::string& Msg, bool ToEventLog) {
  const std::string Line = "(" + ThreadName + ") " + Msg;
  WriteProcessLog(this, Line, Settings.AccessLogPath, ServiceName, ToEventLog && Settings.AccessSysLog);
  // The journal ranks the line by what the caller meant, whatever the
  // event-log switch says.
  TJournalFields Fields;
  Fields.Service = ServiceName;
  WriteJournal(ToEventLog ? TJournalPriority::Error : TJournalPriority::Info, Line, Fields);
}

void TBaseThread::FillMessageStatus() { Statuses = DefaultMessageStatuses(); }

void TBaseThread::Execute() {
  try {
    Run();
  } catch (const std::exception& Error) {
    ReportEscaped(Error.what());
  } catch (...) {
    ReportEscaped("an error of no known kind");
  }
  if (OnFinish) OnFinish(*this, ThreadName);
  Terminate();
}

// What ends a run this way was not handled by the worker: the administrator
// must see it, in the worker's log and in the error log.
void TBaseThread::ReportEscaped(const std::string& What) noexcept {
  const std::string Msg = "The run ended on an error: " + What;
  try {
    Log(Msg, true);
  } catch (...) {
    // The error log below still tells of it.
  }
  try {
    AssertFailed("(" + ThreadName + ") " + Msg, __FILE__, __LINE__);
  } catch (...) {
    // Neither log can be written: nothing is left to tell it to.
  }
}

void TBaseThread::Run() {
  if (Terminated()) return;
  LoadMessages();
  if (!Table.Active() || Table.RecordCount() == 0 || !Context) {
    Log(cstNotSendedMessage, false);
    return;
  }
  SentCount = 0;
  Outcome1 = 0;
  Outcome2 = 0;
  RunStrings.clear();
  FillMessageStatus();
  ProcessMessages();
  if (SentCount == 0 && Outcome1 != 0 && Outcome2 != 0) {
    Log(cstNotSendedMessage, false);
  } else {
    Log(Format(cstSendedMessages, SentCount, Table.RecordCount()), false);
  }
  DeleteTempFiles();
}

// Files only, folders stay. Without a temporary directory or a service name
// the folder would be a root folder or the whole temporary directory, which
// are not the worker's to empty.
void TBaseThread::DeleteTempFiles() const {
  if (Trim(Settings.TempDir).empty() || Trim(ServiceName).empty()) return;
  std::string Folder = Settings.TempDir + "/" + ServiceName;
  while (Folder.find("//") != std::string::npos) Folder = ReplaceAll(Folder, "//", "/");
  // A link in the folder is removed, never followed.
  if (DirectoryExists(Folder)) DeleteFilesInside(Folder);
}

}  // namespace relaybird
