// The database supervision of the service object: connecting the sessions,
// counting the attempts and switching sending on. Each round runs on a
// thread of its own, so that a database that keeps a connect waiting never
// holds up the event loop, its keep-alive or the send cycle.
#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

#include "relaybird/catalogue.h"
#include "relaybird/ora_session.h"
#include "relaybird/text_format.h"
#include "relaybird/thread.h"
#include "service/relaybird_srv.h"

namespace relaybird {

namespace {

constexpr std::int32_t AttemptLimit = 5;
// The catalogue has no text for it: the line is English, like the leases'.
const char* const ConnectionLostText =
    "[#%d] The database has not answered for %d s: the connection is given up and will be connected anew";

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
  // Sending may be off, with no tick to notice a database that hangs.
  CheckDeadlines();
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

// The connect runs on the connection's worker; the round waits for it no
// longer than the answer timeout, and not at all once the service stops.
bool TRelaybirdSrv::ConnectSession(int Index) {
  if (FConnections->Sessions(Index)->Connected()) return true;
  TConnectionWorker& Worker = *FWorkers[static_cast<std::size_t>(Index)];
  const TConnectionWorker::TTicket Ticket = Worker.Submit([this, Index](TConnectionLane& Lane) {
    if (Lane.Session->Connected()) return;
    try {
      Lane.Session->Connect();
    } catch (const std::exception& E) {
      const std::string Text = Format(cstOraIsConnectError, Index, E.what());
      Lane.Live([&] { Log(Text, true); });
    }
  });
  if (!Worker.Wait(Ticket, [this] { return FStopping.load(); }) && !FStopping) LoseConnection(Index);
  return FConnections->Sessions(Index)->Connected();
}

void TRelaybirdSrv::CreateWorkers() {
  std::lock_guard<std::mutex> Guard(FWorkersLock);
  FWorkers.clear();
  for (int I = 0; I < FConnections->Count(); ++I) {
    FWorkers.push_back(std::make_unique<TConnectionWorker>(
        FAnswerTimeout, [this, I] { return FConnections->SharedSession(I); },
        [this, I] { static_cast<void>(FConnections->RenewSession(I)); },
        [this](const std::string& Text, bool ToEventLog) { Log(Text, ToEventLog); },
        [this](int ConnIndex, std::size_t Source) {
          FCounters.NoticeRead(ConnIndex, Source);
          if (OnNoticeRead) OnNoticeRead(ConnIndex, Source);
        }));
  }
}

void TRelaybirdSrv::CheckDeadlines() {
  for (std::size_t I = 0; I < FWorkers.size() && !FStopping; ++I) {
    if (FWorkers[I]->Overdue()) LoseConnection(static_cast<int>(I));
  }
}

void TRelaybirdSrv::LoseConnection(int Index) {
  TConnectionWorker& Worker = *FWorkers[static_cast<std::size_t>(Index)];
  if (!Worker.GiveUp()) return;
  FLease.Forget(Index);
  Log(Format(ConnectionLostText, Index, static_cast<int>(FAnswerTimeout.count() / 1000)), true);
}

bool TRelaybirdSrv::DatabaseWorkPending() const {
  std::lock_guard<std::mutex> Guard(FWorkersLock);
  return std::any_of(FWorkers.begin(), FWorkers.end(), [](const auto& Worker) { return Worker->Busy(); });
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
