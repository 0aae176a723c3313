#pragma once
// The database work of one connection (connecting, the lease statement,
// reading the sources and preparing the letters) on a thread of its own, so
// that a database that stops answering holds up this connection alone: never
// the event loop with its keep-alive and log, nor the other connections.
//
// Jobs run one at a time in the order given, on a lane: a thread with the
// session and the intake it works with. A job still running past the
// deadline is given up together with its lane: the thread is left to end
// when the driver returns, keeping the session and statements it was using,
// and the next job starts a new lane on a renewed session. A job's work that
// reaches beyond its lane (a log line, a posted call, a figure) goes through
// TConnectionLane::Live, which does nothing once the lane was given up.
//
// Thread-safe: every member of both classes may be called from any thread.
// FLock of a lane guards its jobs; FLiveLock is held while a Live call runs
// and while the lane is given up; FLock of the worker guards its lanes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "relaybird/thread.h"
#include "service/message_intake.h"

namespace relaybird {

class TOraSession;

class TConnectionLane {
 public:
  using TNoticeRead = std::function<void(int ConnIndex, std::size_t Source)>;
  // The intake's log lines and figures go through Live.
  TConnectionLane(std::shared_ptr<TOraSession> Session, const TMessageIntake::TLogProc& Log,
                  const TNoticeRead& NoticeRead);

  // Runs Call unless the lane was given up; whether it ran. A lane being
  // given up waits for a Live call under way.
  bool Live(const std::function<void()>& Call);

  const std::shared_ptr<TOraSession> Session;
  // Used by the lane's jobs alone.
  TMessageIntake Intake;

 private:
  friend class TConnectionWorker;
  using TJob = std::function<void()>;
  using TTimePoint = std::chrono::steady_clock::time_point;
  void Run();

  std::mutex FLiveLock;
  bool FGivenUp = false;  // under FLiveLock and FLock

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TJob> FJobs;
  std::optional<TThreadLink> FThread;
  bool FRunning = false;
  bool FQuit = false;
  TTimePoint FStartedAt{};
  std::uint64_t FSubmitted = 0;
  std::uint64_t FFinished = 0;
};

class TConnectionWorker {
 public:
  using TSession = std::shared_ptr<TOraSession>;
  using TWork = std::function<void(TConnectionLane& Lane)>;
  struct TTicket {
    std::shared_ptr<TConnectionLane> Lane;
    std::uint64_t Number = 0;
  };

  // Current: the connection's session now. Renew: puts a new session in
  // place of the current one, which a given-up lane keeps. Log and
  // NoticeRead: for the lanes' intakes.
  TConnectionWorker(std::chrono::milliseconds Deadline, std::function<TSession()> Current,
                    std::function<void()> Renew, TMessageIntake::TLogProc Log,
                    TConnectionLane::TNoticeRead NoticeRead);
  // A lane still running is given up at once, without waiting: its
  // statements are freed before their session may be, or never. Whoever
  // drops workers gives them time to end first (Quit, Finished), once for
  // all of them. Renew still runs here: the current session must still be
  // there to be replaced.
  ~TConnectionWorker();
  TConnectionWorker(const TConnectionWorker&) = delete;
  TConnectionWorker& operator=(const TConnectionWorker&) = delete;

  // Queues Work on the current lane, which starts its thread on first use.
  // Raises std::system_error when no thread can be made.
  TTicket Submit(TWork Work);
  // Waits until the job has ended: true. False as soon as it runs past the
  // deadline, its lane is given up, or Cancelled answers true (asked every
  // 100 ms).
  bool Wait(const TTicket& Ticket, const std::function<bool()>& Cancelled) const;

  // The job running now has run past the deadline.
  bool Overdue() const;
  // Jobs are queued or running.
  bool Busy() const;
  // The connection does not answer: a job is overdue, or a lane given up
  // still waits for the driver.
  bool Hanging() const;
  // Gives up the current lane if it has work, with its queued jobs; whether
  // it had any.
  bool GiveUp();
  // Drops the queued jobs and lets the lane end after the job under way.
  void Quit();
  // The lane has ended (or never began).
  bool Finished() const;

  std::chrono::milliseconds Deadline() const { return FDeadline; }

  // Lane threads of the process not yet ended, given-up ones included: one
  // may still be inside the driver.
  static int LaneThreads();

 private:
  std::shared_ptr<TConnectionLane> CurrentLane();
  // Gives up the current lane, under FLock.
  void Retire();
  bool LaneOverdue(const TConnectionLane& Lane) const;

  const std::chrono::milliseconds FDeadline;
  std::function<TSession()> FCurrent;
  std::function<void()> FRenew;
  TMessageIntake::TLogProc FLog;
  TConnectionLane::TNoticeRead FNoticeRead;
  mutable std::mutex FLock;
  std::shared_ptr<TConnectionLane> FLane;
  // Given up, kept until the worker goes: modules may hold their sessions.
  std::vector<std::shared_ptr<TConnectionLane>> FRetired;
};

}  // namespace relaybird
