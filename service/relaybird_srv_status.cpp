// What the service object tells about itself: the status line for the
// service manager and the figures its metrics serve.
#include <set>

#include "core/settings_file.h"
#include "relaybird/catalogue.h"
#include "relaybird/text_format.h"
#include "relaybird/ora_session.h"
#include "service/relaybird_srv.h"
#include "service/service_status.h"

namespace relaybird {

void TRelaybirdSrv::PublishConnectionFigures() {
  const int Count = FConnections ? FConnections->Count() : 0;
  for (int I = 0; I < Count; ++I) {
    if (TServiceCounters::TConnectionFigures* Figures = FCounters.Connection(I)) {
      Figures->Connected = FConnections->Sessions(I)->Connected();
      Figures->Attempts = FConnections->Attempts(I);
    }
  }
}

// The figures of the hanging connections and of the leases, which the
// status line shows too.
void TRelaybirdSrv::PublishLoopFigures(std::vector<TConnectionState>& States, std::vector<TLeaseState>& Leases) {
  const int Count = FConnections ? FConnections->Count() : 0;
  for (int I = 0; I < Count; ++I) {
    const TOraSession& Session = *FConnections->Sessions(I);
    const bool Hanging = static_cast<std::size_t>(I) < FWorkers.size() && FWorkers[I]->Hanging();
    const TLeaseState Lease = FLease.State(I, Session);
    if (TServiceCounters::TConnectionFigures* Figures = FCounters.Connection(I)) {
      Figures->Hanging = Hanging;
      Figures->Lease = Lease;
    }
    Leases.push_back(Lease);
    if (Hanging) {
      States.push_back(TConnectionState::Hanging);
    } else if (!Session.Connected()) {
      States.push_back(TConnectionState::Down);
    } else {
      States.push_back(Lease == TLeaseState::Standby ? TConnectionState::Standby : TConnectionState::Up);
    }
  }
}

void TRelaybirdSrv::ReportStatus() {
  std::vector<TConnectionState> States;
  std::vector<TLeaseState> Leases;
  PublishLoopFigures(States, Leases);
  if (!OnStatus) return;
  TStatusFigures Figures;
  Figures.LettersHandedOver = FCounters.TotalLettersHandedOver();
  Figures.FailuresReported = FCounters.TotalFailuresReported();
  Figures.Refused = FCounters.TotalRefused();
  Figures.LastDispatch = FCounters.LastDispatch();
  Figures.Holds = FCounters.Holds();
  OnStatus(ServiceStatusText(States, Figures, Leases));
}

void TRelaybirdSrv::StartMetrics() {
  // No scrape may read the counters while they are laid out anew.
  FMetrics.reset();
  std::set<std::string> Seen;
  std::vector<std::string> Services;
  for (int M = 0; M < FModules->Count(); ++M) {
    const TModule* Module = FModules->Items(M);
    if (!Module || !Module->Loaded()) continue;
    for (const std::string& Service : Module->Services()) {
      if (!Service.empty() && Seen.insert(Service).second) Services.push_back(Service);
    }
  }
  FCounters.Configure(FConnections->Count(), Services);
  FFailureTallies.clear();

  std::string Address;
  try {
    Address = LoadMetricsAddress();
  } catch (const std::exception& E) {
    LogException(E);
  }
  if (Address.empty()) return;
  std::string Error;
  FMetrics = TMetricsExposer::Start(Address, FCounters, Error);
  if (FMetrics) {
    Log("Metrics are served at http://" + Address + "/metrics", false);
  } else {
    Log("Metrics cannot be served at " + Address + ": " + Error, true);
  }
}

void TRelaybirdSrv::CountFailureReport(const TModule* Module, const std::string& ServiceName,
                                       const TFailedMessageList& Report) {
  // The report is the module's, whichever of its services is being served:
  // one tally per module counts each failure once.
  TFailureTally& Tally = FFailureTallies.try_emplace(Module, TMessageIntake::FailureLimit).first->second;
  const TFailureTally::TChange Change = Tally.Take(Report);
  if (TServiceCounters::TFailureFigures* Figures = FCounters.Failures(FCounters.ServiceIndex(ServiceName))) {
    Figures->FailuresReported += Change.NewFailures;
    Figures->LettersGivenUp += Change.GivenUp.size();
    Figures->Waiting = Change.Waiting;
  }
  // A notice that will never arrive is the administrator's to know of, at
  // once: the journal ranks it above the daily lines.
  for (const TFailedMessage& Letter : Change.GivenUp) {
    LogLine(Format(cstLetterGivenUp, ServiceName, Letter.ID, Letter.Count), false, TJournalFields{-1, ServiceName, ""},
            TJournalPriority::Warning);
  }
}

void TRelaybirdSrv::ReportStartDelay() {
  if (OnStatus) OnStatus(ServiceStartingText(FSettings.TimeoutDelay, std::chrono::system_clock::now()));
}

}  // namespace relaybird
