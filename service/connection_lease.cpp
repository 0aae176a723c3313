#include "service/connection_lease.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "db/session_state.h"
#include "platform/text_encoding.h"
#include "relaybird/database_error.h"
#include "relaybird/ora_query.h"
#include "relaybird/ora_session.h"
#include "relaybird/text_format.h"
#include "service/service_lock.h"

namespace relaybird {

namespace {
// The catalogue has no texts for leases: these lines are English.
const char* const LeaseTakenText = "[#%d] Lease taken: this instance reads this connection";
const char* const LeaseStandbyText = "[#%d] Standby: this instance does not hold the lease of this connection";
const char* const LeaseErrorText = "[#%d] The lease statement failed: %s";

std::uint64_t ConnectCount(const TOraSession& Session) { return Session.State()->Generation.load(); }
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
  FEntries.clear();
}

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
  std::lock_guard<std::recursive_mutex> Guard(ServiceLock);
  TOraQuery Query;
  Query.SetSession(&Session);
  Query.SetSQL(FConfig.Statement);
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
  const std::int64_t Value = Answer.IsNull() ? -1 : Answer.AsInteger();
  if (Value != 0 && Value != 1) {
    throw EDatabaseError("it answered " + (Answer.IsNull() ? "NULL" : Answer.AsString()) +
                         " instead of 1 or 0");
  }
  return Value == 1;
}

bool TConnectionLease::Check(int Index, TOraSession& Session) {
  if (!Enabled()) return true;
  TEntry& Item = Entry(Index);
  const TTimePoint Started = FClock.Now();
  const std::uint64_t Generation = ConnectCount(Session);
  bool Held = false;
  try {
    Held = RunStatement(Session);
    Item.Error.clear();
  } catch (const std::exception& E) {
    if (Item.Error != E.what()) {
      Item.Error = E.what();
      FLog(Format(LeaseErrorText, Index, Item.Error), true);
    }
  }
  // A broken session holds nothing and is not standby: the supervision
  // connects it again.
  if (!Session.Connected()) {
    Item.Answer = TAnswer::laNone;
    return false;
  }
  Item.Generation = Generation;
  if (Held) Item.RenewalStarted = Started;
  const TAnswer Answer = Held ? TAnswer::laHeld : TAnswer::laStandby;
  if (Answer != Item.Answer) {
    Item.Answer = Answer;
    FLog(Format(Held ? LeaseTakenText : LeaseStandbyText, Index), true);
  }
  return Held;
}

bool TConnectionLease::Confirmed(int Index, const TOraSession& Session) const {
  return State(Index, Session) == TLeaseState::Held || !Enabled();
}

void TConnectionLease::Forget(int Index) {
  if (static_cast<std::size_t>(Index) < FEntries.size()) FEntries[Index].Answer = TAnswer::laNone;
}

TLeaseState TConnectionLease::State(int Index, const TOraSession& Session) const {
  if (!Enabled()) return TLeaseState::Off;
  if (!Session.Connected()) return TLeaseState::None;
  const TEntry* Item = Find(Index);
  if (!Item || Item->Answer == TAnswer::laNone || Item->Generation != ConnectCount(Session)) {
    return TLeaseState::Unconfirmed;
  }
  if (Item->Answer == TAnswer::laStandby) return TLeaseState::Standby;
  return Fresh(*Item) ? TLeaseState::Held : TLeaseState::Unconfirmed;
}

bool TConnectionLease::Standby(int Index) const {
  const TEntry* Item = Find(Index);
  return Item && Item->Answer == TAnswer::laStandby;
}

}  // namespace relaybird
