#pragma once
// Serves the service's metrics over HTTP at http://<address>/metrics for
// Prometheus to scrape. The server's own threads answer the scrapes.
#include <memory>
#include <string>

#include "service/service_counters.h"

namespace prometheus {
class Exposer;
}

namespace relaybird {

class TMetricsCollector;

class TMetricsExposer {
 public:
  // Serves Counters at Address, "<IPv4 address>:<port>" or
  // "[<IPv6 address>]:<port>". Null, with the reason in Error, when the
  // address is malformed or cannot be bound. Never raises. Counters must
  // outlive the exposer.
  static std::unique_ptr<TMetricsExposer> Start(const std::string& Address, const TServiceCounters& Counters,
                                                std::string& Error);
  // Stops serving; a scrape being answered finishes first.
  ~TMetricsExposer();

  TMetricsExposer(const TMetricsExposer&) = delete;
  TMetricsExposer& operator=(const TMetricsExposer&) = delete;

 private:
  struct TKey {
    explicit TKey() = default;
  };

 public:
  explicit TMetricsExposer(TKey);

 private:

  std::shared_ptr<TMetricsCollector> FCollector;
  std::unique_ptr<prometheus::Exposer> FExposer;
};

// The reason Address is no "<address>:<port>" the exposer takes; empty when
// it is one.
std::string MetricsAddressError(const std::string& Address);

}  // namespace relaybird
