// The service object's use of the connection leases: checked after each
// supervision round, before every read of a connection, before each hand-over
// to a module, and for every open connection on a timer of their own that
// renews held leases and tries standby ones.
#include "relaybird/ora_session.h"
#include "service/relaybird_srv.h"

namespace relaybird {

namespace {
const char* const LeaseNotRenewedText =
    "The lease of this connection was not renewed in time: the letters go back to the sources";
}  // namespace

void TRelaybirdSrv::CheckLeases() {
  if (!FLease.Enabled() || !FConnections) return;
  for (int I = 0; I < FConnections->Count() && !FStopping; ++I) {
    TOraSession* Session = FConnections->Sessions(I);
    if (!Session->Connected()) {
      FLease.Forget(I);
    } else if (FLease.State(I, *Session) == TLeaseState::Unconfirmed && !FLease.Standby(I)) {
      // A new session is checked before its first read; standby ones are
      // left to the lease timer, which keeps their tries evenly apart.
      FLease.Check(I, *Session);
    }
  }
  ArmLeaseTimer();
}

bool TRelaybirdSrv::LeaseAllowsRead(int Index) {
  if (!FLease.Enabled()) return true;
  if (FLease.Standby(Index)) return false;
  TOraSession& Session = *FConnections->Sessions(Index);
  // The statement runs before every read: what it answers now decides.
  if (FLease.Check(Index, Session)) return true;
  ArmLeaseTimer();
  ReportStatus();
  return false;
}

bool TRelaybirdSrv::LeaseAllowsHandOver(int Index, const std::string& ServiceName, const std::string& ProcessID) {
  if (FLease.Confirmed(Index, *FConnections->Sessions(Index))) return true;
  LogConnection(Index, ServiceName, LeaseNotRenewedText, true, ProcessID);
  return false;
}

void TRelaybirdSrv::tmrLeaseTimer() {
  if (FStopping || !FConnections) return;
  for (int I = 0; I < FConnections->Count() && !FStopping; ++I) {
    TOraSession* Session = FConnections->Sessions(I);
    if (!Session->Connected()) {
      FLease.Forget(I);
    } else {
      FLease.Check(I, *Session);
    }
  }
  ReportStatus();
}

void TRelaybirdSrv::ArmLeaseTimer() {
  // Left running, so that renewals and standby tries stay evenly apart.
  if (FStopping || !FLease.Enabled() || tmrLease.Enabled()) return;
  tmrLease.SetInterval(FLease.TimerInterval());
  tmrLease.SetEnabled(true);
}

}  // namespace relaybird
