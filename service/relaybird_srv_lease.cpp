// The service object's use of the connection leases: checked by the
// supervision, before every read of a connection, and for standby
// connections on a timer of their own.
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
      FLease.Check(I, *Session);
    }
  }
  ArmLeaseTimer();
}

bool TRelaybirdSrv::LeaseAllowsRead(int Index) {
  if (!FLease.Enabled()) return true;
  if (FLease.Standby(Index)) return false;
  if (FLease.Check(Index, *FConnections->Sessions(Index))) return true;
  ArmLeaseTimer();
  ReportStatus();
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
      FLease.Check(I, *Session);
    }
  }
  ReportStatus();
  ArmLeaseTimer();
}

void TRelaybirdSrv::ArmLeaseTimer() {
  if (FStopping || FLease.StandbyCount() == 0) return;
  // Left running, so that a standby connection's tries stay evenly apart.
  if (tmrLease.Enabled()) return;
  tmrLease.SetInterval(TConnectionLease::StandbyRetryInterval);
  tmrLease.SetEnabled(true);
}

}  // namespace relaybird
