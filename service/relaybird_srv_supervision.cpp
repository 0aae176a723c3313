// The database supervision of the service object: connecting the sessions,
// counting the attempts and switching sending on. Each round runs on a
// thread of its own, so that a database that keeps a connect waiting never
// holds up the event loop, its keep-alive or the send cycle.
#include <functional>
#include <mutex>
#include <utility>

#include "relaybird/catalogue.h"
#include "relaybird/ora_session.h"
#include "relaybird/text_format.h"
#include "relaybird/thread.h"
#include "service/relaybird_srv.h"
#include "service/service_lock.h"

namespace relaybird {

namespace {

constexpr std::int32_t AttemptLimit = 5;

class TSupervisionRound : public TThread {
 public:
  explicit TSupervisionRound(std::function<void()> Round) : FRound(std::move(Round)) {}

 protected:
  void Execute() override { FRound(); }

 private:
  std::function<void()> FRound;
};

}  // namespace

void TRelaybirdSrv::tmrOraConnectionTimer() {
  tmrOraConnection.SetEnabled(false);
  std::lock_guard<std::mutex> Guard(FRoundLock);
  try {
    auto Round = std::make_unique<TSupervisionRound>([this] { SuperviseConnections(); });
    FRound = Round->Start();
    static_cast<void>(Round.release());
  } catch (const std::exception& E) {
    LogException(E);
    if (!FStopping) tmrOraConnection.SetEnabled(true);
  }
}

void TRelaybirdSrv::SuperviseConnections() {
  const std::int64_t Period = static_cast<std::int64_t>(FSettings.TimeoutConnect) * 60000;
  if (tmrOraConnection.Interval() != Period) tmrOraConnection.SetInterval(Period);
  try {
    const int Count = FConnections ? FConnections->Count() : 0;
    for (int I = 0; I < Count; ++I) {
      if (FConnections->Sessions(I)->Connected()) continue;
      if (FConnections->Attempts(I) > AttemptLimit) {
        if (!RestOver(I)) continue;
        FConnections->ResetAttempts(I);
      }
      if (FStopping) break;
      FConnections->IncAttempts(I);
      const std::int32_t Attempt = FConnections->Attempts(I);
      if (Attempt > AttemptLimit) {
        Log(Format(cstOraTimesConnectLimit, I), false);
        FExhaustedAt[I] = FLoop.Clock().Now();
      } else if (ConnectSession(I)) {
        FNoConnection = false;
        Log(Format(cstOraConnected, I, Attempt), false);
      } else {
        Log(Format(cstOraNotConnect, I, Attempt), false);
      }
    }
  } catch (const std::exception& E) {
    LogException(E);
  }
  if (AllConnectionsExhausted()) {
    FNoConnection = true;
    FConnections->ResetAttempts();
    tmrOraConnection.SetInterval(static_cast<std::int64_t>(FSettings.TimeoutReconnect) * 60000);
  }
  PublishConnectionFigures();
  if (FStopping) return;
  // The leases, the sending and the status line belong to the loop's thread,
  // where the send cycle runs; a lease is checked before the first read of a
  // new session.
  FLoop.Post([this] {
    if (FStopping) return;
    CheckLeases();
    if (!FNoConnection && !tmrSendMessages.Enabled()) tmrSendMessagesTimer();
    ReportStatus();
  });
  tmrOraConnection.SetEnabled(true);
}

// An exhausted connection rests for the reconnect period from its limit line,
// then gets its attempts again, whatever the other connections do:
// a database that was down must not wait for a restart of the service.
bool TRelaybirdSrv::RestOver(int Index) const {
  const auto Rest = std::chrono::minutes(FSettings.TimeoutReconnect);
  return FLoop.Clock().Now() - FExhaustedAt[Index] >= Rest;
}

// A connection whose session is open is never exhausted, whatever its
// counter: otherwise one that connected on its last attempt would stop
// sending for as long as it stays open.
bool TRelaybirdSrv::AllConnectionsExhausted() const {
  if (!FConnections) return true;
  for (int I = 0; I < FConnections->Count(); ++I) {
    if (FConnections->Sessions(I)->Connected() || FConnections->Attempts(I) < AttemptLimit) return false;
  }
  return true;
}

bool TRelaybirdSrv::ConnectSession(int Index) {
  TOraSession* Session = FConnections->Sessions(Index);
  bool Connected = Session->Connected();
  if (!Connected) {
    std::lock_guard<std::recursive_mutex> Guard(ServiceLock);
    try {
      Session->Connect();
    } catch (const std::exception& E) {
      Log(Format(cstOraIsConnectError, Index, E.what()), true);
    }
    Connected = Session->Connected();
  }
  return Connected;
}

bool TRelaybirdSrv::SupervisionRunning() const {
  std::lock_guard<std::mutex> Guard(FRoundLock);
  return FRound && !FRound->Finished();
}

void TRelaybirdSrv::WaitForSupervision() {
  std::optional<TThreadLink> Round;
  {
    std::lock_guard<std::mutex> Guard(FRoundLock);
    Round = FRound;
  }
  // A round ends at its next look at FStopping, after the connect under way.
  if (Round) Round->WaitFor();
}

}  // namespace relaybird
