#pragma once
// What the running service has done since its start, for the status line and
// the metrics: per connection, per module service and connection, per module
// service, per source query.
//
// Threads: Configure runs in the start, before any timer handler and before
// metrics are served; from then on the layout stays and only the values
// change. Values are atomics: the send cycle and the supervision write them,
// a metrics scrape reads them at the same time, and neither waits for the
// other. Configure again only while no other thread reads.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "service/connection_lease.h"

namespace relaybird {

class TServiceCounters {
 public:
  // The three source queries of the intake, in reading order.
  static constexpr std::array<const char*, 3> Sources{"ecfil083", "qx_notice_emitent", "qx_mngr_notification"};

  struct TConnectionFigures {
    std::atomic<bool> Connected{false};
    std::atomic<std::int32_t> Attempts{0};
    // Its database does not answer the work it was given.
    std::atomic<bool> Hanging{false};
    std::atomic<TLeaseState> Lease{TLeaseState::Off};
    std::array<std::atomic<std::uint64_t>, Sources.size()> NoticesRead{};
  };
  // One module service on one connection.
  struct TDispatchFigures {
    std::atomic<std::uint64_t> Dispatches{0};
    std::atomic<std::uint64_t> LettersHandedOver{0};
    // Batches whose Execute raised: they went back to the sources.
    std::atomic<std::uint64_t> Refused{0};
  };
  // The failure report of a module service, and whether its module turned
  // the last dispatch away (an outage hold of the mail module).
  struct TFailureFigures {
    std::atomic<std::uint64_t> FailuresReported{0};
    std::atomic<std::uint64_t> LettersGivenUp{0};
    std::atomic<std::uint64_t> Waiting{0};
    std::atomic<bool> Held{false};
  };

  // Every figure back to zero, laid out for these connections and services.
  void Configure(int ConnectionCount, const std::vector<std::string>& Services);

  int ConnectionCount() const { return static_cast<int>(FConnections.size()); }
  const std::vector<std::string>& Services() const { return FServices; }
  // The index of Service in Services(); -1 when it has none.
  int ServiceIndex(const std::string& Service) const;

  // Null for an index outside the layout.
  TConnectionFigures* Connection(int Index);
  const TConnectionFigures* Connection(int Index) const;
  TDispatchFigures* Dispatch(int ServiceIndex, int ConnIndex);
  const TDispatchFigures* Dispatch(int ServiceIndex, int ConnIndex) const;
  TFailureFigures* Failures(int ServiceIndex);
  const TFailureFigures* Failures(int ServiceIndex) const;

  void NoticeRead(int ConnIndex, std::size_t Source);
  // A batch of Letters was taken by a module service: its Execute came back
  // without an error; a successful dispatch, now.
  void Dispatched(int ServiceIndex, int ConnIndex, std::uint64_t Letters);
  // Its Execute raised: nothing was handed over.
  void Refused(int ServiceIndex, int ConnIndex);

  // Why a module service holds its dispatches (empty: it does not), as the
  // send cycle last learnt it; sets Held too.
  void SetHold(int ServiceIndex, const std::string& Reason);
  // "<service> held: <reason>" for each service held now, in service order.
  std::vector<std::string> Holds() const;

  // Sums over every module service and connection.
  std::uint64_t TotalLettersHandedOver() const;
  std::uint64_t TotalFailuresReported() const;
  std::uint64_t TotalRefused() const;
  // Seconds since 1970 of the last successful dispatch; 0 before the first.
  std::int64_t LastDispatch() const { return FLastDispatch.load(); }

 private:
  std::vector<std::string> FServices;
  std::vector<TConnectionFigures> FConnections;
  std::vector<TDispatchFigures> FDispatches;  // service-major
  std::vector<TFailureFigures> FFailures;
  std::atomic<std::int64_t> FLastDispatch{0};
  // The reasons are text: a lock of their own, never held while anything
  // else is taken.
  mutable std::mutex FHoldLock;
  std::vector<std::string> FHoldReasons;
};

}  // namespace relaybird
