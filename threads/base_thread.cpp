#include "relaybird/base_thread.h"

#include "core/folder_cleanup.h"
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
  } catch (...) {
    // The error ends the run; what is worth reporting the descendant logs.
  }
  if (OnFinish) OnFinish(*this, ThreadName);
  Terminate();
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
