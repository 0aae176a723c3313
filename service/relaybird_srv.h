#pragma once
// The service object: it owns the connections, the protocol modules, the
// intake, the send schedule, the connection leases and the timers of the
// database supervision, the send cycle and the standby connections, and runs
// them between its start and its stop.
//
// Threads: ServiceStart and ServiceStop run on the control thread, the timer
// handlers on the thread that runs the event loop. Every use of a database
// runs on its connection's worker thread (FWorkers): the loop and the
// supervision hand work over and never wait on the network themselves; a
// connection whose work runs past the answer timeout is given up and
// connected anew. A supervision round runs on a thread of its own, one at a
// time (its timer stays off until the round ends); it alone touches the
// attempt counters, has sessions connected on their workers and waits for
// them, and hands the start of sending to the loop. A batch is read on the
// worker and handed over on the loop; one read by a lane given up, or kept
// back by the lease, waits in FKeptBatches (thread-safe) for a later
// hand-over on the loop. FStopping and FNoConnection are atomic, FRoundLock
// guards FRound, FProcessedMessages guards itself, and FWorkers stays as laid
// out from the start to the stop; the stop halts the event loop, which waits
// for a running handler, and waits for the round (which gives up waiting for
// a connect) before it frees anything.
// ServiceLock guards the failure reports, the module's reading of the batch
// and the log; it is never held while a database works. The metrics
// server's threads read FCounters, whose figures are atomics, and take no
// lock of the service.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/connection_list.h"
#include "modules/module_manager.h"
#include "relaybird/log_sender.h"
#include "relaybird/settings.h"
#include "diagnostics/journal.h"
#include "relaybird/thread.h"
#include "service/connection_lease.h"
#include "service/connection_worker.h"
#include "service/event_loop.h"
#include "service/failure_tally.h"
#include "service/kept_batches.h"
#include "service/message_id_set.h"
#include "service/message_intake.h"
#include "service/metrics_exposer.h"
#include "service/service_counters.h"
#include "service/service_status.h"

namespace relaybird {

// One entry of the send schedule.
struct TTimerQueue {
  std::int32_t Delay = 0;  // seconds until due; 0 or less: due
  TModule* Module = nullptr;  // not owned
  std::string ServiceName;
};
using TTimerQueueList = std::vector<std::unique_ptr<TTimerQueue>>;

class TRelaybirdSrv : public TObject {
 public:
  static constexpr std::int64_t EmptyQueueInterval = 30000;

  // The timers run on Loop.
  explicit TRelaybirdSrv(TEventLoop& Loop);
  ~TRelaybirdSrv() override;
  TRelaybirdSrv(const TRelaybirdSrv&) = delete;
  TRelaybirdSrv& operator=(const TRelaybirdSrv&) = delete;

  std::string ClassName() const override { return "TRelaybirdSrv"; }

  // Install hooks around the registration of the service.
  void ServiceBeforeInstall();
  // The description goes into the unit at UnitFile; a missing unit is logged.
  void ServiceAfterInstall(const std::string& UnitFile);
  // The account the service runs under (set at install).
  const std::string& ServiceStartName() const { return FServiceStartName; }

  void ServiceStart(bool& Started);
  void ServiceStop(bool& Stopped);

  // Timer handlers; the supervision's starts a round on its own thread, which
  // has the send tick run on the loop once a session is connected.
  void tmrOraConnectionTimer();
  void tmrSendMessagesTimer();
  // Serves the module services whose last batch was full, as soon as each
  // takes a dispatch; on while any waits.
  void tmrBacklogTimer();
  // Renews the held leases and tries the others; on while leases are.
  void tmrLeaseTimer();

  void Log(const std::string& Text, bool ToEventLog);
  void LogException(const std::exception& E);

  // The line for the service manager's status (ServiceStatusText), on the
  // loop's thread after every supervision round, lease check and send tick;
  // ServiceStartingText once after a start with a start delay.
  std::function<void(const std::string&)> OnStatus;
  // A notice of source Source became a letter on connection ConnIndex, on
  // that connection's worker, after it was counted.
  std::function<void(int ConnIndex, std::size_t Source)> OnNoticeRead;

  // What the tests and the status line look at.
  TLoopTimer tmrSendMessages;
  TLoopTimer tmrBacklog;
  TLoopTimer tmrOraConnection;
  TLoopTimer tmrLease;
  const TServiceSettings& Settings() const { return FSettings; }
  TConnectionList* Connections() const { return FConnections.get(); }
  TModuleManager* Modules() const { return FModules.get(); }
  const TTimerQueueList* TimerQueue() const { return FTimerQueue.get(); }
  const TMessageIdSet* ProcessedMessages() const { return FProcessedMessages.get(); }
  bool NoConnection() const { return FNoConnection; }
  // A supervision round is under way.
  bool SupervisionRunning() const;
  // Database work is queued or running on a connection's worker.
  bool DatabaseWorkPending() const;
  bool Stopping() const { return FStopping; }
  // The temporary directory worked out at start, with a trailing '/'.
  const std::string& TempDirectory() const { return FTempDirectory; }
  const TConnectionLease& Lease() const { return FLease; }

  // Deletes every file under Dir; directories stay, failures are ignored.
  static void ClearTempDirectory(const std::string& Dir);

 private:
  void LoadSettings();
  void LoadConnectionList();
  void LoadConfiguration();
  void LogSettings();
  void PrepareTempDirectories();
  void ClearTimerQueue();
  void ReleaseRuntime();

  // The send cycle.
  void ProcessTimerQueue();
  void RescheduleServices();
  int FindPendingItem(const TModule* Module, const std::string& ServiceName) const;
  static std::unique_ptr<TTimerQueue> NewTimerQueueItem(TModule* Module, const std::string& ServiceName,
                                                        std::int32_t Delay);
  void ProcessService(TModule* Module, const std::string& ServiceName);
  void ProcessServiceSafely(TModule* Module, const std::string& ServiceName);
  void Dispatch(TModule& Module, const std::string& ServiceName, int ConnIndex);
  // Whether the connection may be read for a module now.
  bool CanRead(int ConnIndex) const;
  // On the connection's worker; null when the read may not begin.
  std::shared_ptr<TVirtualTable> ReadBatch(TConnectionLane& Lane, int ConnIndex, const std::string& ServiceName,
                                           TMessageIdSet& Processed, const TFailedMessageList& Failed);
  // ReadOn: the session the batch was read on; Full: the sources filled it,
  // so more notices may wait. A batch the lease keeps from the module is kept
  // for a later hand-over.
  void HandOver(TModule& Module, const std::string& ServiceName, int ConnIndex, const TOraSession& ReadOn,
                const std::string& ProcessID, const std::shared_ptr<TVirtualTable>& Rows, bool Full);
  // Hands the oldest kept batch of the connection and service to Module when
  // the lease is confirmed on the connection's session now; whether it did.
  bool HandOverKept(TModule& Module, const std::string& ServiceName, int ConnIndex);
  // ServiceName: the service being dispatched, which the figures of the
  // report count for.
  void UpdateFailedMessages(TModule* Module, const std::string& ServiceName);
  static std::vector<std::string> BatchIds(TVirtualTable& Table);
  // The notices of a batch no module took can be read again.
  void ReleaseBatch(const std::vector<std::string>& Ids);

  // The supervision.
  void SuperviseConnections();
  bool RestOver(int Index) const;
  void WaitForSupervision();
  bool ConnectSession(int Index);
  bool AllConnectionsExhausted() const;
  void CreateWorkers();
  // Gives up every connection whose work has run past the answer timeout;
  // from the loop or the round.
  void CheckDeadlines();
  void LoseConnection(int Index);

  // The leases (relaybird_srv_lease.cpp).
  void CheckLeases();
  // On the connection's worker, before a read: renews the lease on the
  // lane's session and answers whether this instance may read it now.
  bool LeaseAllowsRead(TConnectionLane& Lane, int Index);
  // On the loop, before a batch read on Session goes to a module: whether
  // the lease is still confirmed on that session; logs why not.
  bool LeaseAllowsHandOver(int Index, const TOraSession& Session, const std::string& ServiceName,
                           const std::string& ProcessID);
  // Runs the lease statement as a job on the connection's worker.
  void CheckLease(int Index);
  void ArmLeaseTimer();

  // The status line and the figures of the metrics. The connection figures
  // are published by the supervision round, which alone counts attempts.
  void ReportStatus();
  // The status while the start delay keeps the first connect waiting.
  void ReportStartDelay();
  void PublishConnectionFigures();
  // Those of the loop: which connections hang, the lease states.
  void PublishLoopFigures(std::vector<TConnectionState>& States, std::vector<TLeaseState>& Leases);
  void StartMetrics();
  void CountFailureReport(const TModule* Module, const std::string& ServiceName, const TFailedMessageList& Report);

  void LogLine(const std::string& Text, bool ToEventLog, const TJournalFields& Fields);
  void LogLine(const std::string& Text, bool ToEventLog, const TJournalFields& Fields, TJournalPriority Priority);
  void LogConnection(int ConnIndex, const std::string& ServiceName, const std::string& Text, bool ToEventLog,
                     const std::string& ProcessID = {});

  TEventLoop& FLoop;
  TServiceSettings FSettings;
  std::string FServiceStartName;
  std::unique_ptr<TConnectionList> FConnections;
  std::unique_ptr<TModuleManager> FModules;
  std::unique_ptr<TTimerQueueList> FTimerQueue;
  // A module service and connection whose last batch the sources filled.
  struct TBacklog {
    TModule* Module;  // not owned
    std::string ServiceName;
    int ConnIndex;
  };
  std::vector<TBacklog> FBacklog;
  std::unique_ptr<TFailedMessageList> FFailedMessages;
  // Shared with the reads under way, which may outlive a stop.
  std::shared_ptr<TMessageIdSet> FProcessedMessages;
  std::shared_ptr<TKeptBatches> FKeptBatches;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FNoConnection{true};
  mutable std::mutex FRoundLock;
  std::optional<TThreadLink> FRound;
  // Per connection: when it used up its attempts, for its reconnect rest.
  std::vector<TTimePoint> FExhaustedAt;
  TConnectionLease FLease;
  std::chrono::milliseconds FAnswerTimeout{0};
  // FWorkersLock guards the vector's end at the stop against
  // DatabaseWorkPending from another thread.
  mutable std::mutex FWorkersLock;
  std::vector<std::unique_ptr<TConnectionWorker>> FWorkers;
  std::string FTempDirectory;
  std::vector<std::uint8_t> FSettingsBlock;
  TServiceCounters FCounters;
  std::map<const TModule*, TFailureTally> FFailureTallies;
  // Declared after the counters, which it reads until it is gone.
  std::unique_ptr<TMetricsExposer> FMetrics;
};

}  // namespace relaybird
