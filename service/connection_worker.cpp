/*
 * Runs each connection's database jobs on a lane thread and lets the caller abandon a lane whose
 * job hangs. Submit queues a job on the current lane, starting its thread on first use, and
 * returns a ticket numbered in submission order. The lane's Run loop executes the jobs one by one
 * and counts them finished, and Wait compares that count with the ticket. GiveUp or the destructor
 * retire a lane: it is marked given up, Renew replaces the session, and the next Submit builds a
 * fresh lane. A retired lane stays in FRetired and disconnects its session once its last job
 * returns.
 */
#include "service/connection_worker.h"

#include <atomic>
#include <utility>

#include "relaybird/ora_session.h"


namespace relaybird {

namespace {

std::atomic<int> LaneThreadCount{0};

// Counts a lane thread for as long as it lives.
class TLaneThreadCount {
 public:
  TLaneThreadCount() { ++LaneThreadCount; }
  ~TLaneThreadCount() { --LaneThreadCount; }
  TLaneThreadCount(const TLaneThreadCount&) = delete;
  TLaneThreadCount& operator=(const TLaneThreadCount&) = delete;
};

// Keeps its lane until the lane's last job has returned, however late.
class TLaneThread : public TThread {
 public:
  explicit TLaneThread(std::function<void()> Run) : FRun(std::move(Run)) {}

 protected:
  void Execute() override { FRun(); }

 private:
  // Before FRun: the lane it holds, and with it the session, is freed
  // (which may talk to the driver) before the thread counts as ended.
  TLaneThreadCount FCount;
  std::function<void()> FRun;
};

}  // namespace

TConnectionLane::TConnectionLane(std::shared_ptr<TOraSession> Session, const TMessageIntake::TLogProc& Log,
                                 const TNoticeRead& NoticeRead)
    : Session(std::move(Session)),
      Intake([this, Log](const std::string& Text, bool ToEventLog) { Live([&] { Log(Text, ToEventLog); }); }) {
  Intake.OpenTables();
  Intake.OnNoticeRead = [this, NoticeRead](int ConnIndex, std::size_t Source) {
    Live([&] { NoticeRead(ConnIndex, Source); });
  };
}

bool TConnectionLane::Live(const std::function<void()>& Call) {
  std::lock_guard<std::mutex> Guard(FLiveLock);
  // FLiveLock is held across Call, and Retire takes it before setting FGivenUp. So a call under
  // way finishes first, and every later call is refused.
  if (FGivenUp) return false;
  Call();
  return true;
}

void TConnectionLane::Run() {
  std::unique_lock<std::mutex> Guard(FLock);
  for (;;) {
    // Quit empties the queue, but jobs submitted after it still run before the loop ends, because
    // the loop leaves only on an empty queue.
    FChanged.wait(Guard, [this] { return FQuit || !FJobs.empty(); });
    if (FJobs.empty()) break;
    const TJob Job = std::move(FJobs.front());
    FJobs.pop_front();
    FRunning = true;
    FStartedAt = std::chrono::steady_clock::now();
    Guard.unlock();
    try {
      Job();
    } catch (...) {
      // A job keeps its own failures; the lane serves the next one.
    }
    Guard.lock();
    FRunning = false;
    // Jobs finish in the order submitted, so FFinished equal to N means tickets 1 to N are all
    // done.
    ++FFinished;
    FChanged.notify_all();
  }
  // Freeing a statement or a connection may talk to the database: that
  // waits here, on the lane's own thread, never where the lane is dropped.
  const bool GivenUp = FGivenUp;
  Guard.unlock();
  Intake.Unprepare();
  // A lane that ended normally leaves its session connected for the next lane; only a given-up
  // lane's session, already replaced by Renew, is closed here.
  if (!GivenUp) return;
  try {
    Session->Disconnect();
  } catch (...) {
    // Given up: nobody waits for its answer.
  }
}

TConnectionWorker::TConnectionWorker(std::chrono::milliseconds Deadline, std::function<TSession()> Current,
                                     std::function<void()> Renew, TMessageIntake::TLogProc Log,
                                     TConnectionLane::TNoticeRead NoticeRead)
    : FDeadline(Deadline),
      FCurrent(std::move(Current)),
      FRenew(std::move(Renew)),
      FLog(std::move(Log)),
      FNoticeRead(std::move(NoticeRead)) {}

int TConnectionWorker::LaneThreads() { return LaneThreadCount.load(); }

TConnectionWorker::~TConnectionWorker() {
  Quit();
  std::lock_guard<std::mutex> Guard(FLock);
  if (FLane && FLane->FThread && !FLane->FThread->Finished()) Retire();
}

void TConnectionWorker::Quit() {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FLane) return;
  std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
  FLane->FJobs.clear();
  FLane->FQuit = true;
  FLane->FChanged.notify_all();
}

bool TConnectionWorker::Finished() const {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FLane) return true;
  std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
  return !FLane->FThread || FLane->FThread->Finished();
}

std::shared_ptr<TConnectionLane> TConnectionWorker::CurrentLane() {
  // After Retire FLane is null, so the next Submit builds a lane around whatever session Current
  // now returns.
  if (!FLane) FLane = std::make_shared<TConnectionLane>(FCurrent(), FLog, FNoticeRead);
  return FLane;
}

TConnectionWorker::TTicket TConnectionWorker::Submit(TWork Work) {
  std::lock_guard<std::mutex> Guard(FLock);
  std::shared_ptr<TConnectionLane> Lane = CurrentLane();
  std::lock_guard<std::mutex> LaneGuard(Lane->FLock);
  if (!Lane->FThread) {
    // The thread's function holds a shared_ptr to the lane, so the lane stays alive while the
    // thread runs, even after the worker drops it.
    auto Thread = std::make_unique<TLaneThread>([Lane] { Lane->Run(); });
    Lane->FThread = Thread->Start();
    static_cast<void>(Thread.release());
  }
  TConnectionLane* Raw = Lane.get();
  Lane->FJobs.push_back([Raw, Work = std::move(Work)] { Work(*Raw); });
  Lane->FChanged.notify_all();
  // Worked: the first two jobs on a lane get numbers 1 and 2; Wait for number 2 returns true once
  // FFinished reaches 2.
  return TTicket{Lane, ++Lane->FSubmitted};
}

bool TConnectionWorker::LaneOverdue(const TConnectionLane& Lane) const {
  return Lane.FRunning && std::chrono::steady_clock::now() - Lane.FStartedAt > FDeadline;
}

bool TConnectionWorker::Wait(const TTicket& Ticket, const std::function<bool()>& Cancelled) const {
  TConnectionLane& Lane = *Ticket.Lane;
  std::unique_lock<std::mutex> Guard(Lane.FLock);
  for (;;) {
    if (Lane.FFinished >= Ticket.Number) return true;
    if (Lane.FGivenUp || LaneOverdue(Lane)) return false;
    Guard.unlock();
    const bool Stop = Cancelled();
    Guard.lock();
    if (Stop) return false;
    // The 100 ms bound lets the loop notice the deadline and Cancelled even when no job ends.
    Lane.FChanged.wait_for(Guard, std::chrono::milliseconds(100));
  }
}

bool TConnectionWorker::Overdue() const {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FLane) return false;
  std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
  return LaneOverdue(*FLane);
}

bool TConnectionWorker::Busy() const {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FLane) return false;
  std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
  return FLane->FRunning || !FLane->FJobs.empty();
}

bool TConnectionWorker::Hanging() const {
  std::lock_guard<std::mutex> Guard(FLock);
  for (const auto& Lane : FRetired) {
    std::lock_guard<std::mutex> LaneGuard(Lane->FLock);
    if (Lane->FRunning) return true;
  }
  if (!FLane) return false;
  std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
  return LaneOverdue(*FLane);
}

bool TConnectionWorker::GiveUp() {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FLane) return false;
  {
    std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
    if (!FLane->FRunning && FLane->FJobs.empty()) return false;
  }
  Retire();
  return true;
}

void TConnectionWorker::Retire() {
  // A Live call under way ends first: nothing of the lane reaches beyond it
  // from here on.
  std::lock_guard<std::mutex> LiveGuard(FLane->FLiveLock);
  {
    std::lock_guard<std::mutex> LaneGuard(FLane->FLock);
    FLane->FGivenUp = true;
    FLane->FQuit = true;
    FLane->FJobs.clear();
    FLane->FChanged.notify_all();
  }
  // Renew runs while the old session is still the current one, so the new session replaces it.
  FRenew();
  // Kept, not dropped: the lane's thread and modules may still be using its session.
  FRetired.push_back(std::move(FLane));
  FLane.reset();
}

}  // namespace relaybird
