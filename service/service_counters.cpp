/*
 * Keeps the running service's counters in vectors that Configure lays out: one figure set per
 * connection, one per module service and connection, and one failure set per module service.
 * Lookups take integer indices and return null outside that layout, so each recording method
 * quietly does nothing for a bad index. The send cycle records through NoticeRead, Dispatched,
 * Refused and SetHold, while the status and metrics side reads the Total sums, LastDispatch and
 * Holds. Only the hold reasons, being strings, sit behind FHoldLock; every other figure is an
 * atomic.
 */
#include "service/service_counters.h"

#include <algorithm>

namespace relaybird {

void TServiceCounters::Configure(int ConnectionCount, const std::vector<std::string>& Services) {
  // A negative count is clamped to zero: Configure(-2, {"MAIL"}) leaves no connections and no
  // dispatch figures, so Connection and Dispatch return null for any index.
  const std::size_t Connections = static_cast<std::size_t>(std::max(ConnectionCount, 0));
  FServices = Services;
  FConnections = std::vector<TConnectionFigures>(Connections);
  // One entry per service and connection pair: 2 services on 3 connections give 6 entries.
  FDispatches = std::vector<TDispatchFigures>(Services.size() * Connections);
  FFailures = std::vector<TFailureFigures>(Services.size());
  {
    std::lock_guard<std::mutex> Guard(FHoldLock);
    // The reasons are sized to the service count under the lock, so Holds and SetHold can index
    // them by service.
    FHoldReasons.assign(Services.size(), std::string());
  }
  // Zero means that no dispatch has happened yet, which ServiceStatusText turns into "no dispatch
  // yet".
  FLastDispatch = 0;
}

int TServiceCounters::ServiceIndex(const std::string& Service) const {
  const auto Found = std::find(FServices.begin(), FServices.end(), Service);
  // The first match wins if a name occurs twice in Services.
  return Found == FServices.end() ? -1 : static_cast<int>(Found - FServices.begin());
}

TServiceCounters::TConnectionFigures* TServiceCounters::Connection(int Index) {
  return Index < 0 || Index >= ConnectionCount() ? nullptr : &FConnections[static_cast<std::size_t>(Index)];
}

const TServiceCounters::TConnectionFigures* TServiceCounters::Connection(int Index) const {
  // The non-const lookup only reads, so casting away const here only reuses its bounds checks.
  return const_cast<TServiceCounters*>(this)->Connection(Index);
}

TServiceCounters::TDispatchFigures* TServiceCounters::Dispatch(int ServiceIndex, int ConnIndex) {
  if (ServiceIndex < 0 || ServiceIndex >= static_cast<int>(FServices.size())) return nullptr;
  if (ConnIndex < 0 || ConnIndex >= ConnectionCount()) return nullptr;
  // Service-major layout: with 3 connections, service 1 on connection 2 is entry 1 * 3 + 2 = 5.
  return &FDispatches[static_cast<std::size_t>(ServiceIndex * ConnectionCount() + ConnIndex)];
}

const TServiceCounters::TDispatchFigures* TServiceCounters::Dispatch(int ServiceIndex, int ConnIndex) const {
  return const_cast<TServiceCounters*>(this)->Dispatch(ServiceIndex, ConnIndex);
}

TServiceCounters::TFailureFigures* TServiceCounters::Failures(int ServiceIndex) {
  if (ServiceIndex < 0 || ServiceIndex >= static_cast<int>(FServices.size())) return nullptr;
  return &FFailures[static_cast<std::size_t>(ServiceIndex)];
}

const TServiceCounters::TFailureFigures* TServiceCounters::Failures(int ServiceIndex) const {
  return const_cast<TServiceCounters*>(this)->Failures(ServiceIndex);
}

void TServiceCounters::NoticeRead(int ConnIndex, std::size_t Source) {
  // Source indexes the fixed Sources array; a Source at or past its size is ignored, just like a
  // bad connection index.
  if (TConnectionFigures* Figures = Connection(ConnIndex); Figures && Source < Sources.size()) {
    ++Figures->NoticesRead[Source];
  }
}

void TServiceCounters::Dispatched(int ServiceIndex, int ConnIndex, std::uint64_t Letters) {
  if (TDispatchFigures* Figures = Dispatch(ServiceIndex, ConnIndex)) {
    Figures->LettersHandedOver += Letters;
    ++Figures->Dispatches;
  }
  // The stamp is taken in whole seconds since 1970, and it is taken even when the indices fall
  // outside the layout.
  FLastDispatch = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
}

// Each Total walks the whole vector, reading every atomic on its own, so a sum taken during a send
// cycle can mix values from before and after a dispatch.
std::uint64_t TServiceCounters::TotalLettersHandedOver() const {
  std::uint64_t Total = 0;
  for (const TDispatchFigures& Figures : FDispatches) Total += Figures.LettersHandedOver;
  return Total;
}

void TServiceCounters::Refused(int ServiceIndex, int ConnIndex) {
  if (TDispatchFigures* Figures = Dispatch(ServiceIndex, ConnIndex)) ++Figures->Refused;
}

std::uint64_t TServiceCounters::TotalRefused() const {
  std::uint64_t Total = 0;
  for (const TDispatchFigures& Figures : FDispatches) Total += Figures.Refused;
  return Total;
}

std::uint64_t TServiceCounters::TotalFailuresReported() const {
  std::uint64_t Total = 0;
  for (const TFailureFigures& Figures : FFailures) Total += Figures.FailuresReported;
  return Total;
}

void TServiceCounters::SetHold(int ServiceIndex, const std::string& Reason) {
  TFailureFigures* Figures = Failures(ServiceIndex);
  if (!Figures) return;
  // Held follows the reason: an empty reason clears the hold, and any other text sets it.
  Figures->Held = !Reason.empty();
  std::lock_guard<std::mutex> Guard(FHoldLock);
  // Held is written before the lock is taken, so a reader can see the flag before the matching
  // reason.
  FHoldReasons[static_cast<std::size_t>(ServiceIndex)] = Reason;
}

std::vector<std::string> TServiceCounters::Holds() const {
  std::lock_guard<std::mutex> Guard(FHoldLock);
  std::vector<std::string> Holds;
  for (std::size_t I = 0; I < FHoldReasons.size(); ++I) {
    // Services whose reason is empty are skipped, so the list is in service order and holds only
    // the services that are held now.
    if (!FHoldReasons[I].empty()) Holds.push_back(FServices[I] + " held: " + FHoldReasons[I]);
  }
  return Holds;
}

}  // namespace relaybird
