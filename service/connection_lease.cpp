/*
 * Keeps, per connection index, what the last run of the lease statement told this instance, and
 * answers from it whether that connection may be read now. A worker calls Run on its own session
 * with no lock held and hands the answer to Record. Record updates the entry under FLock and logs
 * any change only after releasing it. State, Confirmed and Standby only read the entries. An entry
 * counts as held only while it names the same session object and connect generation and its last
 * renewal is still fresh.
 */
#include "service/connection_lease.h"

#include <algorithm>
#include <utility>

#include "db/session_state.h"
#include "platform/text_encoding.h"
#include "relaybird/database_error.h"
#include "relaybird/ora_query.h"
#include "relaybird/ora_session.h"
#include "relaybird/text_format.h"

namespace relaybird {

namespace {
// The catalogue has no texts for leases: these lines are English.
const char* const LeaseTakenText = "[#%d] Lease taken: this instance reads this connection";
const char* const LeaseStandbyText = "[#%d] Standby: this instance does not hold the lease of this connection";
const char* const LeaseErrorText = "[#%d] The lease statement failed: %s";
}  // namespace

const char* LeaseStateName(TLeaseState State) {
  switch (State) {
    case TLeaseState::Off: return "off";
    case TLeaseState::None: return "none";
    case TLeaseState::Held: return "held";
    case TLeaseState::Standby: return "standby";
    case TLeaseState::Unconfirmed: return "unconfirmed";
  }
  return "";
}

TConnectionLease::TConnectionLease(TLogProc Log, const TClock& Clock) : FLog(std::move(Log)), FClock(Clock) {}

void TConnectionLease::Configure(const TLeaseConfig& Config) {
  FConfig = Config;
  std::lock_guard<std::mutex> Guard(FLock);
  FEntries.clear();
}

// Worked: Seconds 30 gives 30·1000/4 = 7500 ms, below the 10000 ms cap; Seconds 60 gives 15000, so
// the cap of 10000 wins. A quarter keeps the period under the third the header asks for.
std::int64_t TConnectionLease::TimerInterval() const {
  return std::min<std::int64_t>(StandbyRetryInterval, static_cast<std::int64_t>(FConfig.Seconds) * 1000 / 4);
}

TConnectionLease::TEntry& TConnectionLease::Entry(int Index) {
  if (static_cast<std::size_t>(Index) >= FEntries.size()) FEntries.resize(Index + 1);
  return FEntries[Index];
}

const TConnectionLease::TEntry* TConnectionLease::Find(int Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < FEntries.size() ? &FEntries[Index] : nullptr;
}

bool TConnectionLease::Fresh(const TEntry& Item) const {
  // The database counts the lease from a moment after the renewal started;
  // the last third of it is left for a read under way and for the clocks.
  return FClock.Now() - Item.RenewalStarted <= std::chrono::milliseconds(FConfig.Seconds * 2000 / 3);
}

bool TConnectionLease::RunStatement(TOraSession& Session) const {
  TOraQuery Query;
  Query.SetSession(&Session);
  Query.SetSQL(FConfig.Statement);
  // Each named parameter must be one of the two; any other raises before Open is reached.
  for (const std::string& Name : Query.ParamNames()) {
    if (SameText(Name, "INSTANCE")) {
      Query.SetParam(Name, FConfig.Instance);
    } else if (SameText(Name, "SECONDS")) {
      Query.SetParam(Name, FConfig.Seconds);
    } else {
      throw EDatabaseError("it holds the parameter :" + Name + " (only :INSTANCE and :SECONDS are bound)");
    }
  }
  Query.Open();
  if (Query.Eof() || Query.FieldCount() == 0) throw EDatabaseError("it answered no row");
  const TField Answer = Query.FieldByName(Query.FieldNames().front());
  // NULL becomes -1 so that it fails the 0-or-1 check below, with NULL named in the message.
  const std::int64_t Value = Answer.IsNull() ? -1 : Answer.AsInteger();
  if (Value != 0 && Value != 1) {
    throw EDatabaseError("it answered " + (Answer.IsNull() ? "NULL" : Answer.AsString()) +
                         " instead of 1 or 0");
  }
  return Value == 1;
}

TConnectionLease::TAnswer TConnectionLease::Run(TOraSession& Session) const {
  TAnswer Answer;
  Answer.Started = FClock.Now();
  Answer.Session = Session.State();
  // The generation is read before the statement and compared again afterwards. Started is also
  // taken first, so freshness counts from the earliest moment the renewal could have begun.
  Answer.Generation = Session.State()->Generation.load();
  try {
    Answer.Held = RunStatement(Session);
  } catch (const std::exception& E) {
    Answer.Error = E.what();
  }
  // False when the session closed or reconnected during the statement; Record then treats the
  // answer as nothing known, whatever Held says.
  Answer.Connected = Session.Connected() && Session.State()->Generation.load() == Answer.Generation;
  return Answer;
}

bool TConnectionLease::Record(int Index, const TAnswer& Answer) {
  if (!Enabled()) return true;
  std::vector<std::string> Lines;
  bool Held = false;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    TEntry& Item = Entry(Index);
    // A failure is logged only when its text differs from the one last logged. A success clears
    // it, so the same failure is logged again if it comes back after a success.
    if (Answer.Error.empty()) {
      Item.Error.clear();
    } else if (Item.Error != Answer.Error) {
      Item.Error = Answer.Error;
      Lines.push_back(Format(LeaseErrorText, Index, Item.Error));
    }
    // A broken session holds nothing and is not standby: the supervision
    // connects it again.
    if (!Answer.Connected) {
      Item.Known = TKnown::laNone;
    } else {
      Held = Answer.Held;
      Item.Session = Answer.Session;
      Item.Generation = Answer.Generation;
      if (Held) Item.RenewalStarted = Answer.Started;
      // A failed statement on an open session arrives here with Held false, so it counts as
      // standby.
      const TKnown Known = Held ? TKnown::laHeld : TKnown::laStandby;
      if (Known != Item.Known) {
        Item.Known = Known;
        Lines.push_back(Format(Held ? LeaseTakenText : LeaseStandbyText, Index));
      }
    }
  }
  // Logged after FLock is released, so FLog never runs under the lock.
  for (const std::string& Line : Lines) FLog(Line, true);
  return Held;
}

bool TConnectionLease::Confirmed(int Index, const TOraSession& Session) const {
  return !Enabled() || State(Index, Session) == TLeaseState::Held;
}

void TConnectionLease::Forget(int Index) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (static_cast<std::size_t>(Index) < FEntries.size()) FEntries[Index].Known = TKnown::laNone;
}

TLeaseState TConnectionLease::State(int Index, const TOraSession& Session) const {
  if (!Enabled()) return TLeaseState::Off;
  if (!Session.Connected()) return TLeaseState::None;
  std::lock_guard<std::mutex> Guard(FLock);
  const TEntry* Item = Find(Index);
  // An entry from another session object, or from an earlier connect of the same one, says nothing
  // about this session.
  if (!Item || Item->Known == TKnown::laNone || Item->Session.lock() != Session.State() ||
      Item->Generation != Session.State()->Generation.load()) {
    return TLeaseState::Unconfirmed;
  }
  // Standby is answered without a freshness check; only a held entry expires.
  if (Item->Known == TKnown::laStandby) return TLeaseState::Standby;
  return Fresh(*Item) ? TLeaseState::Held : TLeaseState::Unconfirmed;
}

bool TConnectionLease::Standby(int Index) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const TEntry* Item = Find(Index);
  return Item && Item->Known == TKnown::laStandby;
}

}  // namespace relaybird
