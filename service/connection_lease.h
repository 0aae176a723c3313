#pragma once
// The lease of each database connection: with two instances of the service
// against one database, only the instance that holds a connection's lease
// reads that connection's sources; the other keeps its session open and
// stands by. The lease is whatever the administrator's statement takes; the
// statement answers one row, 1 when this instance holds the lease for at
// least the next :SECONDS seconds (by the database's clock), 0 when another
// one does. It may bind :INSTANCE and :SECONDS; a statement without them (a
// session-level lock of the database) works too. An empty statement
// switches leases off.
//
// A lease that expires protects only while its holder stops before the
// expiry: an instance reads a connection only while its last successful
// renewal started at most Seconds·2/3 ago, and only on the very session
// (the same connect of the same session object) the lease was confirmed on.
//
// Thread-safe: the statement runs on a connection's worker (Run), on that
// worker's session, without any lock; what it answered is taken in by
// Record, which a job calls only while its lane is live. FLock guards the
// entries and is never held while a statement runs. The configuration is
// set only while no worker runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/clock.h"

namespace relaybird {

class TOraSession;
struct TSessionState;

// What the service knows of the lease of one connection.
enum class TLeaseState {
  Off,          // leases are switched off
  None,         // the session is closed
  Held,         // confirmed on this session, renewed in time
  Standby,      // another instance holds it, or the statement failed
  Unconfirmed,  // not (yet) confirmed on this session, or not renewed in time
};

// The word for State in the status line and the metrics ("held").
const char* LeaseStateName(TLeaseState State);

struct TLeaseConfig {
  std::string Statement;  // empty: leases off
  std::string Instance;   // bound as :INSTANCE
  int Seconds = 30;       // bound as :SECONDS
};

class TConnectionLease {
 public:
  // A standby connection tries again, and a held lease is renewed, this
  // often at most.
  static constexpr std::int64_t StandbyRetryInterval = 10000;

  using TLogProc = std::function<void(const std::string& Text, bool ToEventLog)>;

  // One run of the statement, as Run saw it.
  struct TAnswer {
    TTimePoint Started{};
    std::shared_ptr<TSessionState> Session;
    std::uint64_t Generation = 0;  // the connect the answer came on
    bool Connected = false;        // the session was still open afterwards
    bool Held = false;
    std::string Error;  // the statement failed
  };

  TConnectionLease(TLogProc Log, const TClock& Clock);

  // Forgets every lease state.
  void Configure(const TLeaseConfig& Config);
  bool Enabled() const { return !FConfig.Statement.empty(); }
  // The period of the lease timer: below a third of the lease, so that a
  // renewal comes at least every Seconds/3, and no longer than
  // StandbyRetryInterval.
  std::int64_t TimerInterval() const;

  // Runs the statement on the open session (a renewal when the lease is
  // held); changes nothing here. Never raises.
  TAnswer Run(TOraSession& Session) const;
  // Takes in what Run answered for connection Index, logs a change, and
  // answers whether this instance may read that connection now. A statement
  // that failed counts as not held.
  bool Record(int Index, const TAnswer& Answer);
  // Whether this instance may read connection Index on Session now, by what
  // is known already: confirmed on this connect of this session and renewed
  // in time. Runs nothing. Always true when switched off.
  bool Confirmed(int Index, const TOraSession& Session) const;
  // The session of connection Index is closed, broken or given up: whatever
  // it held went with it.
  void Forget(int Index);

  TLeaseState State(int Index, const TOraSession& Session) const;
  // Standby: the session is open and the lease is held elsewhere.
  bool Standby(int Index) const;

 private:
  enum class TKnown { laNone, laHeld, laStandby };
  struct TEntry {
    TKnown Known = TKnown::laNone;
    std::weak_ptr<TSessionState> Session;  // the session the answer came on
    std::uint64_t Generation = 0;          // and its connect
    TTimePoint RenewalStarted{};           // of the last answer 1
    std::string Error;                     // the failure last logged, until the statement answers
  };
  TEntry& Entry(int Index);
  const TEntry* Find(int Index) const;
  bool Fresh(const TEntry& Item) const;
  // 1 or 0 as the statement answered; raises EDatabaseError otherwise.
  bool RunStatement(TOraSession& Session) const;

  TLogProc FLog;
  const TClock& FClock;
  TLeaseConfig FConfig;
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;
};

}  // namespace relaybird
