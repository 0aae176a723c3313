#pragma once
// The SMTP sessions idle between batches, each with its connection open, so
// that the next batch goes on over one of them instead of a new connection.
// A session is kept only while it is on the first server of the settings it
// was made with and its connection is sound; one idle too long is closed.
// Thread-safe: FLock guards FIdle; a session is closed (QUIT) outside it.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mail_settings.h"
#include "retry_policy.h"

namespace relaybird::mail {

class TSmtpClient;

class TSmtpSessionPool {
 public:
  TSmtpSessionPool();
  ~TSmtpSessionPool();
  TSmtpSessionPool(const TSmtpSessionPool&) = delete;
  TSmtpSessionPool& operator=(const TSmtpSessionPool&) = delete;

  // An idle session made with the same connection settings, else a new one;
  // Stopped is asked while a message of it is under way.
  std::unique_ptr<TSmtpClient> Take(const TMailSettings& Settings, std::function<bool()> Stopped);
  // Keeps Client for the next batch when it may go on, at most Limit idle.
  void Give(std::unique_ptr<TSmtpClient> Client, int Limit);
  // Closes every idle session.
  void Clear();

 private:
  struct TIdle {
    std::unique_ptr<TSmtpClient> Client;
    TMailTime Since;
  };
  std::mutex FLock;
  std::vector<TIdle> FIdle;
};

}  // namespace relaybird::mail
