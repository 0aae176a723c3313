// The service object's use of the connection leases: checked by the
// supervision, where a read of a connection begins, and for standby
// connections on a timer of their own. The statements run on the
// connections' workers, like every other use of their sessions.
#include "relaybird/ora_session.h"
#include "service/relaybird_srv.h"

namespace relaybird {

void TRelaybirdSrv::CheckLeases() {
  if (!FLease.Enabled() || !FConnections) return;
  for (int I = 0; I < FConnections->Count() && !FStopping; ++I) {
    TOraSession* Session = FConnections->Sessions(I);
    if (!Session->Connected()) {
      FLease.Forget(I);
    } else if (!FLease.Standby(I)) {
      // Standby connections are left to the lease timer, which keeps their
      // tries StandbyRetryInterval apart.
      CheckLease(I);
    }
  }
  ArmLeaseTimer();
}

void TRelaybirdSrv::CheckLease(int Index) {
  try {
    FWorkers[static_cast<std::size_t>(Index)]->Submit([this, Index](TConnectionLane& Lane) {
      if (!Lane.Session->Connected()) return;
      FLease.Check(Index, *Lane.Session);
      Lane.Live([this] {
        FLoop.Post([this] {
          ArmLeaseTimer();
          ReportStatus();
        });
      });
    });
  } catch (const std::exception& E) {
    LogException(E);
  }
}

bool TRelaybirdSrv::LeaseAllowsRead(TConnectionLane& Lane, int Index) {
  if (!FLease.Enabled()) return true;
  if (FLease.Standby(Index)) return false;
  if (FLease.Check(Index, *Lane.Session)) return true;
  Lane.Live([this] {
    FLoop.Post([this] {
      ArmLeaseTimer();
      ReportStatus();
    });
  });
  return false;
}

void TRelaybirdSrv::tmrLeaseTimer() {
  tmrLease.SetEnabled(false);
  if (FStopping || !FConnections) return;
  for (int I = 0; I < FConnections->Count() && !FStopping; ++I) {
    TOraSession* Session = FConnections->Sessions(I);
    if (!Session->Connected()) {
      FLease.Forget(I);
    } else if (FLease.Standby(I)) {
      CheckLease(I);
    }
  }
  ReportStatus();
  ArmLeaseTimer();
}

// After the checks have answered, too: off once nothing stands by.
void TRelaybirdSrv::ArmLeaseTimer() {
  if (FStopping || FLease.StandbyCount() == 0) {
    tmrLease.SetEnabled(false);
    return;
  }
  // Left running, so that a standby connection's tries stay evenly apart.
  if (tmrLease.Enabled()) return;
  tmrLease.SetInterval(TConnectionLease::StandbyRetryInterval);
  tmrLease.SetEnabled(true);
}

}  // namespace relaybird
