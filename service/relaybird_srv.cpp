/*
 * Runs the service object's life cycle. The constructor ties four loop timers and the lease to the
 * event loop, and the install hooks record the run account and write the description into the
 * unit. ServiceStart rebuilds every runtime structure from the settings and the connection list.
 * ServiceStop halts the loop, waits for a supervision round and frees the runtime with the workers
 * before their connections. Every log line goes to the process log and the journal, and a line
 * copied to the event log gets error priority.
 */
#include "service/relaybird_srv.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <sstream>

#include "core/account_folders.h"
#include "core/folder_cleanup.h"
#include "core/settings_file.h"
#include "diagnostics/assertion.h"
#include "platform/exe_path.h"
#include "platform/file_modes.h"
#include "platform/text_encoding.h"
#include "relaybird/text_format.h"
#include "relaybird/catalogue.h"
#include "relaybird/process_log.h"
#include "service/unit_file.h"

namespace relaybird {

TRelaybirdSrv::TRelaybirdSrv(TEventLoop& Loop)
    : tmrSendMessages(Loop, [this] { tmrSendMessagesTimer(); }),
      tmrBacklog(Loop, [this] { tmrBacklogTimer(); }),
      tmrOraConnection(Loop, [this] { tmrOraConnectionTimer(); }),
      tmrLease(Loop, [this] { tmrLeaseTimer(); }),
      FLoop(Loop),
      FLease([this](const std::string& Text, bool ToEventLog) { Log(Text, ToEventLog); }, Loop.Clock()) {
  // Nothing is read yet: the account is set at install.
  FServiceStartName = FSettings.WinAccount;
}

// Same order as ServiceStop: FStopping and Halt come before anything is freed, so a running
// handler or round sees the stop first.
TRelaybirdSrv::~TRelaybirdSrv() {
  FStopping = true;
  FLoop.Halt();
  WaitForSupervision();
  tmrSendMessages.SetEnabled(false);
  tmrBacklog.SetEnabled(false);
  tmrOraConnection.SetEnabled(false);
  tmrLease.SetEnabled(false);
  FMetrics.reset();
  ReleaseRuntime();
}

void TRelaybirdSrv::ServiceBeforeInstall() {
  TServiceSettings Local;
  LoadServiceSettings(Local);
  // A local copy is loaded, so FSettings stays as it was loaded at start.
  FServiceStartName = Local.WinAccount;
}

void TRelaybirdSrv::ServiceAfterInstall(const std::string& UnitFile) {
  std::ifstream In(UnitFile);
  if (!In) {
    Log(Format(cstServiceInstallError, cstServiceRegNotExist), true);
    return;
  }
  std::stringstream Text;
  Text << In.rdbuf();
  In.close();
  // The description is a line of the unit's first section.
  std::string Unit = Text.str();
  const std::string Line = "Description=" + UnitValue(cstServiceDesc) + "\n";
  const std::size_t Existing = Unit.find("\nDescription=");
  if (Existing != std::string::npos) {
    const std::size_t End = Unit.find('\n', Existing + 1);
    // Replaces from the key through its newline with Line, which carries its own newline; a last
    // line without a newline is replaced to the end of the file.
    Unit.replace(Existing + 1, End == std::string::npos ? std::string::npos : End - Existing, Line);
  } else {
    const std::size_t Section = Unit.find("[Unit]\n");
    // 7 is the length of "[Unit]\n", so the line goes right after the header; with no header it
    // goes at the top of the file.
    Unit.insert(Section == std::string::npos ? 0 : Section + 7, Line);
  }
  std::ofstream Out(UnitFile, std::ios::trunc);
  Out << Unit;
  if (!Out.flush()) Log(Format(cstServiceInstallError, UnitFile), true);
}

void TRelaybirdSrv::LoadSettings() {
  try {
    TServiceSettings Local;
    LoadServiceSettings(Local);
    // FSettings changes only once LoadServiceSettings has completed; a throw from the lease or
    // timeout load after this still leaves it updated.
    FSettings = Local;
    FLease.Configure({LoadLeaseStatement(), LeaseInstanceName(), LoadLeaseSeconds()});
    FAnswerTimeout = std::chrono::seconds(LoadAnswerTimeout());
  } catch (const std::exception& E) {
    LogException(E);
  }
}

void TRelaybirdSrv::LoadConnectionList() {
  try {
    FConnections->LoadConnections();
  } catch (const std::exception& E) {
    Log(std::string("1 - ") + E.what(), false);
  }
}

void TRelaybirdSrv::LoadConfiguration() {
  LoadSettings();
  LoadConnectionList();
}

void TRelaybirdSrv::LogSettings() {
  Log(Format(cstSettingsWindowsVersion, FSettings.WinVersion), false);
  Log(Format(cstSettingsWinAccount, FSettings.WinAccount), false);
  Log(Format(cstSettingsLogDir, FSettings.AccessLogPath), false);
  Log(Format(cstSettingsSysLogAccess, FSettings.AccessSysLog ? "True" : "False"), false);
  Log(Format(cstSettingsConnectTimeout + cstMinute, FSettings.TimeoutConnect), false);
  Log(Format(cstSettingsWaitTimeout + cstMinute, FSettings.TimeoutDelay), false);
  for (int I = 0; I < FConnections->Count(); ++I) {
    const TConnectionSettings* Item = FConnections->Items(I);
    Log(Format(cstOraConnectingServer, I, Item->OraServer), false);
    Log(Format(cstOraConnectingSchema, I, Item->OraSchema), false);
    Log(Format(cstOraConnectingUser, I, Item->OraUser), false);
  }
}

// The folder may lie in a shared place such as /tmp: links in it are
// removed, never followed.
void TRelaybirdSrv::ClearTempDirectory(const std::string& Dir) {
  std::string Reason;
  if (!DeleteFilesInside(Dir, &Reason))
    AssertFailed("The temporary folder " + Dir + " is not emptied: " + Reason, __FILE__, __LINE__);
}

void TRelaybirdSrv::PrepareTempDirectories() {
  // A blank or whitespace-only setting selects the default folder; a set folder gets a trailing
  // '/' so that service names can be appended directly.
  if (Trim(FSettings.TempDir).empty()) {
    FTempDirectory = DefaultTempDir();
  } else {
    FTempDirectory = FSettings.TempDir;
    if (FTempDirectory.back() != '/') FTempDirectory += '/';
  }
  for (int M = 0; M < FModules->Count(); ++M) {
    const TModule* Module = FModules->Items(M);
    if (!Module) continue;
    for (const std::string& Service : Module->Services()) {
      if (Service.empty()) continue;
      const std::string Dir = FTempDirectory + Service;
      std::string Reason;
      // An existing folder is emptied of earlier files; a refused one is logged to the event log
      // and the start goes on without it.
      switch (TakeOwnFolder(Dir, TempFolderMode, Reason)) {
        case TOwnFolder::Existing:
          ClearTempDirectory(Dir);
          break;
        case TOwnFolder::Made:
          break;
        case TOwnFolder::Refused:
          Log("The temporary folder " + Dir + " is not used: " + Reason, true);
          break;
      }
    }
  }
}

void TRelaybirdSrv::ClearTimerQueue() {
  if (FTimerQueue) FTimerQueue->clear();
}

void TRelaybirdSrv::ServiceStart(bool& Started) {
  FNoConnection = true;
  FStopping = false;
  // Every timer is turned off and the lease is cleared before anything is rebuilt, so a restart
  // after a stop carries nothing over from the last run.
  tmrSendMessages.SetEnabled(false);
  tmrBacklog.SetEnabled(false);
  tmrOraConnection.SetEnabled(false);
  tmrLease.SetEnabled(false);
  FLease.Configure({});
  FLoop.Resume();
  FConnections = std::make_unique<TConnectionList>(true);
  FAnswerTimeout = std::chrono::seconds(DefaultAnswerTimeout);
  LoadConfiguration();
  CreateWorkers();
  // One entry per connection; a default time point means the connection has not used up its
  // attempts.
  FExhaustedAt.assign(static_cast<std::size_t>(FConnections->Count()), TTimePoint{});
  LogSettings();
  FFailedMessages = std::make_unique<TFailedMessageList>();
  FProcessedMessages = std::make_shared<TMessageIdSet>();
  FKeptBatches = std::make_shared<TKeptBatches>();
  // The old manager is freed before the new one is built, so two never exist at once.
  FModules.reset();
  FModules = std::make_unique<TModuleManager>();
  // Needs FModules from the line above, since the folders are named after the module services.
  PrepareTempDirectories();
  StartMetrics();
  ClearTimerQueue();
  FTimerQueue = std::make_unique<TTimerQueueList>();
  tmrOraConnection.SetEnabled(false);
  // TimeoutDelay is in minutes: 2 gives 120000 ms before the first supervision tick.
  const std::int64_t Delay = static_cast<std::int64_t>(FSettings.TimeoutDelay) * 1000 * 60;
  if (Delay > 0) {
    tmrOraConnection.SetInterval(Delay);
    tmrOraConnection.SetEnabled(true);
    // Nothing else tells why the service stays silent until then.
    FLoop.Post([this] { ReportStartDelay(); });
  } else {
    // The connects belong to the running service, not to its start.
    FLoop.Post([this] { tmrOraConnectionTimer(); });
  }
  Started = true;
}

void TRelaybirdSrv::ReleaseRuntime() {
  FBacklog.clear();
  FModules.reset();
  ClearTimerQueue();
  FTimerQueue.reset();
  // Work under way may end, briefly, within one bound for every
  // connection; what still runs then is given up with its sessions, which
  // the list no longer holds when it is freed: the workers go first.
  for (const auto& Worker : FWorkers) Worker->Quit();
  // Two seconds in all, not per worker, polled every 10 ms.
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < Limit &&
         !std::all_of(FWorkers.begin(), FWorkers.end(), [](const auto& Worker) { return Worker->Finished(); })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::unique_ptr<TConnectionWorker>> Workers;
  {
    // The swap under the lock leaves FWorkers empty for DatabaseWorkPending, while the workers
    // themselves are destroyed outside the lock.
    std::lock_guard<std::mutex> Guard(FWorkersLock);
    Workers.swap(FWorkers);
  }
  Workers.clear();
  FFailedMessages.reset();
  FProcessedMessages.reset();
  FKeptBatches.reset();
  FConnections.reset();
}

void TRelaybirdSrv::ServiceStop(bool& Stopped) {
  FStopping = true;
  tmrSendMessages.SetEnabled(false);
  tmrBacklog.SetEnabled(false);
  tmrOraConnection.SetEnabled(false);
  tmrLease.SetEnabled(false);
  // A tick still running on the main thread, or a supervision round, ends at
  // its next look at FStopping; nothing is freed before it has.
  FLoop.Halt();
  WaitForSupervision();
  tmrSendMessages.SetEnabled(false);
  tmrBacklog.SetEnabled(false);
  tmrOraConnection.SetEnabled(false);
  tmrLease.SetEnabled(false);
  FMetrics.reset();
  ReleaseRuntime();
  Log(sctServiceStop, false);
  Stopped = true;
}

void TRelaybirdSrv::Log(const std::string& Text, bool ToEventLog) { LogLine(Text, ToEventLog, {}); }

void TRelaybirdSrv::LogLine(const std::string& Text, bool ToEventLog, const TJournalFields& Fields) {
  // The lines copied to the event log are the service's errors.
  LogLine(Text, ToEventLog, Fields, ToEventLog ? TJournalPriority::Error : TJournalPriority::Info);
}

void TRelaybirdSrv::LogLine(const std::string& Text, bool ToEventLog, const TJournalFields& Fields,
                            TJournalPriority Priority) {
  try {
    WriteProcessLog(this, Text, FSettings.AccessLogPath, "", ToEventLog);
  } catch (const std::exception& E) {
    // When the process log cannot be written, the failure goes to AssertFailed, and the journal
    // line below is written either way.
    AssertFailed(Format(cstServiceLogCreateError, E.what()), "uService", 873);
  }
  WriteJournal(Priority, Text, Fields);
}

void TRelaybirdSrv::LogException(const std::exception& E) { Log(E.what(), true); }

void TRelaybirdSrv::LogConnection(int ConnIndex, const std::string& ServiceName, const std::string& Text,
                                  bool ToEventLog, const std::string& ProcessID) {
  // Connection 2 and service "mail" give "[#2] mail. " followed by Text.
  LogLine(Format("[#%d] %s. %s", ConnIndex, ServiceName, Text), ToEventLog,
          TJournalFields{ConnIndex, ServiceName, ProcessID});
}

}  // namespace relaybird
