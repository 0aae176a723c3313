#pragma once
// The figures of the service and of its process in Prometheus' families,
// read afresh at each scrape.
//
// Thread-safe: Collect runs on the metrics server's threads and reads only
// the atomics of the counters (no lock of the service), so a scrape never
// holds up a dispatch. The counters outlive the collector.
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include "service/service_counters.h"

namespace relaybird {

class TMetricsCollector : public prometheus::Collectable {
 public:
  explicit TMetricsCollector(const TServiceCounters& Counters) : FCounters(Counters) {}
  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  const TServiceCounters& FCounters;
};

}  // namespace relaybird
