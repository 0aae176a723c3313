// The service object's use of the connection leases: checked after each
// supervision round, where a read of a connection begins, before each
// hand-over to a module, and for every open connection on a timer of their
// own that renews held leases and tries standby ones. The statements run as
// jobs on the connections' workers, like every other use of their sessions;
// what a job learns reaches the lease states only while its lane is live.
#include "relaybird/ora_session.h"
#include "service/relaybird_srv.h"

namespace relaybird {

namespace {
const char* const LeaseNotRenewedText =
    "The lease of this connection was not renewed in time: the letters wait until it is";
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
      CheckLease(I);
    }
  }
  ArmLeaseTimer();
}

void TRelaybirdSrv::CheckLease(int Index) {
  try {
    FWorkers[static_cast<std::size_t>(Index)]->Submit([this, Index](TConnectionLane& Lane) {
      if (!Lane.Session->Connected()) return;
      const TConnectionLease::TAnswer Answer = FLease.Run(*Lane.Session);
      Lane.Live([&] {
        FLease.Record(Index, Answer);
        FLoop.Post([this] { ReportStatus(); });
      });
    });
  } catch (const std::exception& E) {
    LogException(E);
  }
}

bool TRelaybirdSrv::LeaseAllowsRead(TConnectionLane& Lane, int Index) {
  if (!FLease.Enabled()) return true;
  if (FLease.Standby(Index)) return false;
  // Renewed before every read, on the session the read uses: what it
  // answers now decides.
  const TConnectionLease::TAnswer Answer = FLease.Run(*Lane.Session);
  bool Held = false;
  Lane.Live([&] {
    Held = FLease.Record(Index, Answer);
    if (!Held) FLoop.Post([this] { ReportStatus(); });
  });
  return Held;
}

bool TRelaybirdSrv::LeaseAllowsHandOver(int Index, const TOraSession& Session, const std::string& ServiceName,
                                        const std::string& ProcessID) {
  if (FLease.Confirmed(Index, Session)) return true;
  LogConnection(Index, ServiceName, LeaseNotRenewedText, true, ProcessID);
  return false;
}

void TRelaybirdSrv::tmrLeaseTimer() {
  if (FStopping || !FConnections) return;
  for (int I = 0; I < FConnections->Count() && !FStopping; ++I) {
    TOraSession* Session = FConnections->Sessions(I);
    if (!Session->Connected()) {
      FLease.Forget(I);
    } else if (!FWorkers[static_cast<std::size_t>(I)]->Busy()) {
      // A connection at work renews at the start of its next read; a queue
      // of renewals behind a database that does not answer helps nobody.
      CheckLease(I);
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
