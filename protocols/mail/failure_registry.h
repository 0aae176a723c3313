#pragma once
// The module's record of the letters it has not delivered yet, reported to
// the host through GetFailedMessages. Thread-safe: every member takes FLock.
//
// The host prepares a reported letter again while its count is 1 to 4 and
// leaves it out from 5 on, and forgets a letter that is not reported. So a
// letter that waits (the server deferred it, was away, or the run stopped)
// is reported with a count from 1 to 4 whatever the module counted for it,
// and 5 is reported only for a letter given up.
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "retry_policy.h"

namespace relaybird::mail {

class TFailureRegistry {
 public:
  // At this count the host gives the letter up; the id stays reported.
  static constexpr int GiveUpCount = 5;

  // The ids of a batch a worker is delivering now. While in flight an id is
  // left out of the report: reporting it would make the host prepare it
  // again while it is still under way.
  void Begin(const std::vector<std::string>& Ids);
  // Whether Id may be tried at Now: its wait after a deferral is over.
  bool Due(const std::string& Id, TMailTime Now) const;
  // Id was delivered: it leaves the report.
  void Delivered(const std::string& Id);
  // Id is given up: reported with GiveUpCount from now on.
  void GiveUp(const std::string& Id);

  struct TDeferral {
    int Count = 0;  // transient failures so far
    bool GivenUp = false;  // the lifetime is over: reported with GiveUpCount
    std::chrono::seconds Delay{0};  // the wait before the next attempt
  };
  // The server deferred Id at Now: one more transient failure. Recipients
  // are the ones still waiting for it; empty: every recipient of the letter.
  TDeferral Defer(const std::string& Id, TMailTime Now, const TRetryPolicy& Policy,
                  std::vector<std::string> Recipients = {});
  // Id is no longer in flight and waits, its own count unchanged: it was not
  // tried (outage, stop, not due yet). Recipients, when given, are the only
  // ones still waiting for it (the others have it).
  void Keep(const std::string& Id, std::vector<std::string> Recipients = {});
  // The recipients Id still waits for; empty: every recipient of the letter.
  std::vector<std::string> DeferredRecipients(const std::string& Id) const;

  // The transient failures of Id; GiveUpCount once given up.
  int Count(const std::string& Id) const;
  // "id" CR LF "count" CR LF per waiting or given-up id not in flight.
  std::string Report() const;

  // What must outlive the process: the letters that failed, with their
  // counts, deferred recipients and times (on the wall clock, which goes on
  // across a restart), as text for the state file of Installation.
  std::string State(const std::string& Installation) const;
  // Takes the letters of a State text in place of those known; false, the
  // registry unchanged and Problem saying why, for a text that is not a
  // whole state of Installation.
  bool Restore(std::string_view Text, const std::string& Installation, std::string& Problem);

 private:
  struct TLetter {
    int Failures = 0;
    bool GivenUp = false;
    TMailTime FirstFailure{};
    TMailTime NextAttempt{};
    // The recipients that have not had the letter yet; empty: all of them.
    std::vector<std::string> DeferredRecipients;
  };
  TLetter& Settle(const std::string& Id);

  mutable std::mutex FLock;
  std::map<std::string, TLetter> FLetters;
  std::multiset<std::string> FInFlight;
};

}  // namespace relaybird::mail
