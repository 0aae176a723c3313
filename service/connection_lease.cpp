#include "service/connection_lease.h"

#include <algorithm>
#include <mutex>
#include <utility>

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

TConnectionLease::TConnectionLease(TLogProc Log) : FLog(std::move(Log)) {}

void TConnectionLease::Configure(const std::string& Statement) {
  FStatement = Statement;
  std::lock_guard<std::mutex> Guard(FLock);
  FEntries.clear();
}

TConnectionLease::TEntry& TConnectionLease::Entry(int Index) {
  if (static_cast<std::size_t>(Index) >= FEntries.size()) FEntries.resize(Index + 1);
  return FEntries[Index];
}

bool TConnectionLease::RunStatement(TOraSession& Session) const {
  TOraQuery Query;
  Query.SetSession(&Session);
  Query.SetSQL(FStatement);
  // The statement is the administrator's as written: nothing is bound.
  if (!Query.ParamNames().empty()) {
    throw EDatabaseError("it holds the parameter :" + Query.ParamNames().front());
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
  bool Held = false;
  std::string Error;
  try {
    Held = RunStatement(Session);
  } catch (const std::exception& E) {
    Error = E.what();
  }
  std::vector<std::string> Lines;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    TEntry& Item = Entry(Index);
    if (Error.empty()) {
      Item.Error.clear();
    } else if (Item.Error != Error) {
      Item.Error = Error;
      Lines.push_back(Format(LeaseErrorText, Index, Item.Error));
    }
    // A broken session holds nothing and is not standby: the supervision
    // connects it again.
    if (!Session.Connected()) {
      Item.State = TState::lsNone;
      Held = false;
    } else {
      const TState State = Held ? TState::lsHeld : TState::lsStandby;
      if (State != Item.State) {
        Item.State = State;
        Lines.push_back(Format(Held ? LeaseTakenText : LeaseStandbyText, Index));
      }
    }
  }
  for (const std::string& Line : Lines) FLog(Line, true);
  return Held;
}

void TConnectionLease::Forget(int Index) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (static_cast<std::size_t>(Index) < FEntries.size()) FEntries[Index].State = TState::lsNone;
}

bool TConnectionLease::Standby(int Index) const {
  std::lock_guard<std::mutex> Guard(FLock);
  return static_cast<std::size_t>(Index) < FEntries.size() && FEntries[Index].State == TState::lsStandby;
}

int TConnectionLease::StandbyCount() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(),
                                        [](const TEntry& Item) { return Item.State == TState::lsStandby; }));
}

}  // namespace relaybird
