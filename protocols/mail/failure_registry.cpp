#include "failure_registry.h"

#include <algorithm>

namespace relaybird::mail {

void TFailureRegistry::Begin(const std::vector<std::string>& Ids) {
  std::lock_guard<std::mutex> Guard(FLock);
  for (const std::string& Id : Ids) {
    if (!Id.empty()) FInFlight.insert(Id);
  }
}

TFailureRegistry::TLetter& TFailureRegistry::Settle(const std::string& Id) {
  const auto Found = FInFlight.find(Id);
  if (Found != FInFlight.end()) FInFlight.erase(Found);
  return FLetters[Id];
}

bool TFailureRegistry::Due(const std::string& Id, TMailTime Now) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = FLetters.find(Id);
  return Found == FLetters.end() || Found->second.NextAttempt <= Now;
}

void TFailureRegistry::Delivered(const std::string& Id) {
  std::lock_guard<std::mutex> Guard(FLock);
  Settle(Id);
  FLetters.erase(Id);
}

void TFailureRegistry::GiveUp(const std::string& Id) {
  std::lock_guard<std::mutex> Guard(FLock);
  Settle(Id).GivenUp = true;
}

TFailureRegistry::TDeferral TFailureRegistry::Defer(const std::string& Id, TMailTime Now, const TRetryPolicy& Policy,
                                                    std::vector<std::string> Recipients) {
  std::lock_guard<std::mutex> Guard(FLock);
  TLetter& Letter = Settle(Id);
  Letter.DeferredRecipients = std::move(Recipients);
  if (Letter.Failures == 0) Letter.FirstFailure = Now;
  ++Letter.Failures;
  TDeferral Deferral{Letter.Failures, Now - Letter.FirstFailure > Policy.Lifetime, RetryDelay(Letter.Failures, Policy)};
  Letter.GivenUp = Letter.GivenUp || Deferral.GivenUp;
  Letter.NextAttempt = Now + Deferral.Delay;
  return Deferral;
}

void TFailureRegistry::Keep(const std::string& Id, std::vector<std::string> Recipients) {
  std::lock_guard<std::mutex> Guard(FLock);
  TLetter& Letter = Settle(Id);
  if (!Recipients.empty()) Letter.DeferredRecipients = std::move(Recipients);
}

std::vector<std::string> TFailureRegistry::DeferredRecipients(const std::string& Id) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = FLetters.find(Id);
  return Found == FLetters.end() ? std::vector<std::string>{} : Found->second.DeferredRecipients;
}

int TFailureRegistry::Count(const std::string& Id) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = FLetters.find(Id);
  if (Found == FLetters.end()) return 0;
  return Found->second.GivenUp ? GiveUpCount : Found->second.Failures;
}

std::string TFailureRegistry::Report() const {
  std::lock_guard<std::mutex> Guard(FLock);
  std::string Text;
  for (const auto& [Id, Letter] : FLetters) {
    if (Id.empty() || FInFlight.count(Id) != 0) continue;
    const int Count = Letter.GivenUp ? GiveUpCount : std::clamp(Letter.Failures, 1, GiveUpCount - 1);
    Text += Id + "\r\n" + std::to_string(Count) + "\r\n";
  }
  return Text;
}

}  // namespace relaybird::mail
