#pragma once
// The lease of each database connection: with two instances of the service
// against one database, only the instance whose session holds a
// connection's lease reads that connection's sources; the other keeps its
// session open and stands by. The lease is whatever the administrator's
// statement takes (a session-level lock of the database, released when the
// session ends); the statement answers one row, 1 when this session holds
// it, 0 when another one does. An empty statement switches leases off.
//
// Thread-safe: the statements run on the connections' workers, each on its
// own session; FLock guards the states and is never held while a statement
// runs. The statement is set only while no worker runs.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace relaybird {

class TOraSession;

class TConnectionLease {
 public:
  // A standby connection tries again this often; never longer than a
  // supervision period of a minute or more.
  static constexpr std::int64_t StandbyRetryInterval = 10000;

  using TLogProc = std::function<void(const std::string& Text, bool ToEventLog)>;

  explicit TConnectionLease(TLogProc Log);

  // Forgets every lease state.
  void Configure(const std::string& Statement);
  bool Enabled() const { return !FStatement.empty(); }

  // Runs the statement on the open session of connection Index and answers
  // whether this instance may read that connection now. A statement that
  // fails counts as not held. Never raises. Always true when switched off.
  bool Check(int Index, TOraSession& Session);
  // The session of connection Index is closed or broken: whatever it held
  // went with it.
  void Forget(int Index);

  // Standby: the session is open and the lease is held elsewhere.
  bool Standby(int Index) const;
  int StandbyCount() const;

 private:
  enum class TState { lsNone, lsHeld, lsStandby };
  struct TEntry {
    TState State = TState::lsNone;
    std::string Error;  // the failure last logged, until the statement answers
  };
  TEntry& Entry(int Index);
  // 1 or 0 as the statement answered; raises EDatabaseError otherwise.
  bool RunStatement(TOraSession& Session) const;

  TLogProc FLog;
  std::string FStatement;
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;
};

}  // namespace relaybird
