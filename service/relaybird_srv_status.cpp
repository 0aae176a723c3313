// What the service object tells about itself: the status line for the
// service manager and the figures its metrics serve.
#include <set>

#include "core/settings_file.h"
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

void TRelaybirdSrv::PublishLeaseFigures() {
  const int Count = FConnections ? FConnections->Count() : 0;
  for (int I = 0; I < Count; ++I) {
    if (TServiceCounters::TConnectionFigures* Figures = FCounters.Connection(I)) {
      Figures->Lease = FLease.State(I, *FConnections->Sessions(I));
    }
  }
}

void TRelaybirdSrv::ReportStatus() {
  PublishLeaseFigures();
  if (!OnStatus) return;
  std::vector<TConnectionState> States;
  std::vector<TLeaseState> Leases;
  const int Count = FConnections ? FConnections->Count() : 0;
  for (int I = 0; I < Count; ++I) {
    const TOraSession& Session = *FConnections->Sessions(I);
    const TLeaseState Lease = FLease.State(I, Session);
    Leases.push_back(Lease);
    if (!Session.Connected()) {
      States.push_back(TConnectionState::Down);
    } else {
      States.push_back(Lease == TLeaseState::Standby ? TConnectionState::Standby : TConnectionState::Up);
    }
  }
  TStatusFigures Figures;
  Figures.LettersHandedOver = FCounters.TotalLettersHandedOver();
  Figures.FailuresReported = FCounters.TotalFailuresReported();
  Figures.LastDispatch = FCounters.LastDispatch();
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
    Figures->LettersGivenUp += Change.GivenUp;
    Figures->Waiting = Change.Waiting;
  }
}

}  // namespace relaybird
