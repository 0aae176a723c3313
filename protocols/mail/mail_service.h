#pragma once
// The e-mail module's state behind its exports: the dispatches being handed
// over, the running workers (one per SMTP session at work, up to the
// settings' Sessions), the idle sessions, the rate window, the failure
// counts and the outcomes not yet recorded, the outage hold and its prober,
// and the hold on settings that cannot be used. Thread-safe: FLock guards
// FDispatches, FWorkers, FSessions, FReport, FSettingsProblem, FLogSettings
// and FStateWarning; FSaveLock orders the rewrites of the state file; the
// failure registry, the backlog, the hold, the prober, the idle sessions and
// the rate window have their own locks.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "relaybird/settings.h"
#include "relaybird/thread.h"
#include "failure_registry.h"
#include "mail_thread.h"
#include "outage_hold.h"
#include "outage_prober.h"
#include "outcome_backlog.h"
#include "rate_window.h"
#include "session_pool.h"

namespace relaybird::mail {

extern const char* const MailServiceName;

class TMailService {
 public:
  TMailService() = default;
  // Ends and waits for every worker: the library's code must be idle before
  // it is unmapped.
  ~TMailService();
  TMailService(const TMailService&) = delete;
  TMailService& operator=(const TMailService&) = delete;

  void Initialize(const std::string& ProcessID);
  void SetData(std::int32_t Kind, const std::string& ProcessID, void* Data, std::int32_t Size);
  void Execute(const std::string& Service, const std::string& ProcessID);
  // False while as many workers run as sessions are allowed, an outage
  // holds the dispatches, or the settings cannot be used (read afresh here, so that mended settings end
  // that hold). The probes of an outage run on the prober's thread.
  bool AccessNewProcess();
  // Why no dispatch is taken while no worker runs; empty while none is held.
  std::string HoldReason() const;
  std::int32_t GetInterval() const;
  // Valid until the next call.
  const char* FailedMessages();
  void Terminate(const std::string& ProcessID);
  std::int32_t ActiveThreads();

  TFailureRegistry& Failures() { return FFailures; }

 private:
  struct TDispatch {
    TMailBatch Batch;
    TServiceSettings Settings;
    std::unique_ptr<TSessionParams> Connection;
    std::recursive_mutex* HostLock = nullptr;
  };
  void DropFinished();
  void TakeMessages(const std::string& ProcessID, TVirtualTable& Table);
  // The failure registry from its state file, once, at the first call of
  // the service's own.
  void LoadState();
  void SaveState(const TServiceSettings& LogSettings);
  void Log(const TServiceSettings& LogSettings, const std::string& Msg, bool IsError);

  std::once_flag FStateLoaded;
  std::mutex FSaveLock;
  mutable std::mutex FLock;
  // Why the settings cannot be used; empty while they can.
  std::string FSettingsProblem;
  TServiceSettings FLogSettings;
  // A state file that was not used, told once the log is known.
  std::string FStateWarning;
  std::map<std::string, TDispatch> FDispatches;
  std::map<std::string, TThreadLink> FWorkers;
  // The sessions allowed by the settings of the last dispatch.
  int FSessions = DefaultSessions;
  std::string FReport;
  TFailureRegistry FFailures;
  TOutcomeBacklog FBacklog;
  TOutageHold FHold;
  TOutageProber FProber{FHold};
  // Idle sessions and the rate window outlive every worker (see the
  // destructor).
  TSmtpSessionPool FIdleSessions;
  TRateWindow FRate;
};

}  // namespace relaybird::mail
