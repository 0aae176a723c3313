#include "session_pool.h"

#include <chrono>
#include <utility>

#include "smtp_client.h"

namespace relaybird::mail {

namespace {

// Well below the idle timeouts of common relays (five minutes).
constexpr std::chrono::seconds IdleLimit{30};

}  // namespace

TSmtpSessionPool::TSmtpSessionPool() = default;

TSmtpSessionPool::~TSmtpSessionPool() { Clear(); }

std::unique_ptr<TSmtpClient> TSmtpSessionPool::Take(const TMailSettings& Settings, std::function<bool()> Stopped) {
  std::unique_ptr<TSmtpClient> Found;
  std::vector<TIdle> Closed;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    const TMailTime Now = TMailClock::now();
    for (auto It = FIdle.begin(); It != FIdle.end();) {
      const bool Stale = Now - It->Since > IdleLimit || !It->Client->Serves(Settings);
      if (Stale) {
        Closed.push_back(std::move(*It));
        It = FIdle.erase(It);
      } else {
        ++It;
      }
    }
    // The most recent is the least likely to have been dropped by the relay.
    if (!FIdle.empty()) {
      Found = std::move(FIdle.back().Client);
      FIdle.pop_back();
    }
  }
  Closed.clear();
  if (Found) {
    Found->Resume(std::move(Stopped));
    return Found;
  }
  return std::make_unique<TSmtpClient>(Settings, std::move(Stopped));
}

void TSmtpSessionPool::Give(std::unique_ptr<TSmtpClient> Client, int Limit) {
  if (!Client || !Client->Reusable()) return;
  // Until it is taken again, nothing of a finished worker is asked.
  Client->Resume(nullptr);
  std::vector<TIdle> Closed;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FIdle.push_back({std::move(Client), TMailClock::now()});
    while (static_cast<int>(FIdle.size()) > Limit) {
      Closed.push_back(std::move(FIdle.front()));
      FIdle.erase(FIdle.begin());
    }
  }
}

void TSmtpSessionPool::Clear() {
  std::vector<TIdle> Closed;
  std::lock_guard<std::mutex> Guard(FLock);
  Closed.swap(FIdle);
}

}  // namespace relaybird::mail
