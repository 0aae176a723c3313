/*
 * Builds the whole set of Prometheus metric families afresh on each Collect. The connection
 * families come first in the returned vector, then the per-service families, then the process
 * figures. Each helper creates its families first and adds one sample per label combination while
 * looping over the connections or services of TServiceCounters. Only then does it move the
 * families into the output, so every family is emitted even when there are no connections or
 * services.
 */
#include "service/metrics_collector.h"

#include <string>

#include "service/process_figures.h"

namespace relaybird {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using TLabels = std::vector<ClientMetric::Label>;

// Gives a family its name, help text and type, with no samples yet.
MetricFamily Family(const char* Name, const char* Help, MetricType Type) {
  MetricFamily Result;
  Result.name = Name;
  Result.help = Help;
  Result.type = Type;
  return Result;
}

// Writes Value into the counter part or the gauge part of the sample, according to the family's
// type. Any type other than Counter is treated as a gauge, which covers every family built here.
void Add(MetricFamily& Target, TLabels Labels, double Value) {
  ClientMetric Metric;
  Metric.label = std::move(Labels);
  if (Target.type == MetricType::Counter) {
    Metric.counter.value = Value;
  } else {
    Metric.gauge.value = Value;
  }
  Target.metric.push_back(std::move(Metric));
}

// These label helpers ensure every sample of one connection or service carries the same label
// name.
ClientMetric::Label Connection(int Index) { return {"connection", std::to_string(Index)}; }
ClientMetric::Label Service(const std::string& Name) { return {"service", Name}; }

void AddConnectionFamilies(const TServiceCounters& Counters, std::vector<MetricFamily>& Families) {
  auto Up = Family("relaybird_connection_up", "Whether the database connection is open (1) or not (0).",
                   MetricType::Gauge);
  auto Attempts = Family("relaybird_connection_attempts",
                         "Connect attempts of the database connection in the current round (the limit is 5).",
                         MetricType::Gauge);
  auto Hanging = Family("relaybird_connection_hanging",
                        "Whether the database of the connection does not answer the work it was given (1) or "
                        "answers (0).",
                        MetricType::Gauge);
  auto Lease = Family("relaybird_connection_lease",
                      "The lease of the database connection: 1 for its state now (off, none, held, standby, "
                      "unconfirmed), 0 for the others.",
                      MetricType::Gauge);
  auto Notices = Family("relaybird_notices_read_total",
                        "Notices read from a source query and prepared as letters.", MetricType::Counter);
  // Each connection's figures are read through Counters.Connection, indexed from 0 to
  // ConnectionCount() - 1, and that index becomes the connection label.
  for (int I = 0; I < Counters.ConnectionCount(); ++I) {
    const TServiceCounters::TConnectionFigures& Figures = *Counters.Connection(I);
    Add(Up, {Connection(I)}, Figures.Connected ? 1 : 0);
    Add(Attempts, {Connection(I)}, Figures.Attempts);
    Add(Hanging, {Connection(I)}, Figures.Hanging ? 1 : 0);
    const TLeaseState Now = Figures.Lease;
    // The lease is spread over five samples, one per state, so a connection in the Held state
    // yields 1 for held and 0 for the other four.
    for (const TLeaseState State : {TLeaseState::Off, TLeaseState::None, TLeaseState::Held, TLeaseState::Standby,
                                    TLeaseState::Unconfirmed}) {
      Add(Lease, {Connection(I), {"state", LeaseStateName(State)}}, State == Now ? 1 : 0);
    }
    // Adds one counter sample per source query and connection, in the order of
    // TServiceCounters::Sources. For example, two connections and three sources give six samples.
    for (std::size_t S = 0; S < TServiceCounters::Sources.size(); ++S) {
      Add(Notices, {{"source", TServiceCounters::Sources[S]}, Connection(I)},
          static_cast<double>(Figures.NoticesRead[S].load()));
    }
  }
  Families.push_back(std::move(Up));
  Families.push_back(std::move(Attempts));
  Families.push_back(std::move(Hanging));
  Families.push_back(std::move(Lease));
  Families.push_back(std::move(Notices));
}

void AddServiceFamilies(const TServiceCounters& Counters, std::vector<MetricFamily>& Families) {
  auto Dispatches = Family("relaybird_dispatches_total",
                           "Batches a module service took and executed without an error.", MetricType::Counter);
  auto Handed = Family("relaybird_letters_handed_over_total", "Letters handed over to a module service.",
                       MetricType::Counter);
  auto Refused = Family("relaybird_dispatches_refused_total",
                        "Batches whose Execute raised; their notices went back to the sources.",
                        MetricType::Counter);
  auto Reported = Family("relaybird_failures_reported_total",
                         "Letters a module service reported failed; a letter failing again on a later try "
                         "counts again.",
                         MetricType::Counter);
  auto GivenUp = Family("relaybird_letters_given_up_total",
                        "Letters given up, whatever the reason: refused for good, deferred past their lifetime "
                        "or failed five times.",
                        MetricType::Counter);
  auto Waiting = Family("relaybird_failed_letters_waiting",
                        "Letters of the module service's failure report that will be prepared again.",
                        MetricType::Gauge);
  auto Held = Family("relaybird_module_held",
                     "1 while the module turns the service's dispatches away (the mail module while no "
                     "relay answers).",
                     MetricType::Gauge);
  // Services are walked by position, which is also the index that Counters.Dispatch and
  // Counters.Failures take.
  for (int S = 0; S < static_cast<int>(Counters.Services().size()); ++S) {
    const std::string& Name = Counters.Services()[static_cast<std::size_t>(S)];
    // Dispatch figures are kept per service and connection, and failure figures per service only.
    // So the first three families carry both labels and the rest carry the service label alone.
    for (int I = 0; I < Counters.ConnectionCount(); ++I) {
      const TServiceCounters::TDispatchFigures& Figures = *Counters.Dispatch(S, I);
      Add(Dispatches, {Service(Name), Connection(I)}, static_cast<double>(Figures.Dispatches.load()));
      Add(Handed, {Service(Name), Connection(I)}, static_cast<double>(Figures.LettersHandedOver.load()));
      Add(Refused, {Service(Name), Connection(I)}, static_cast<double>(Figures.Refused.load()));
    }
    const TServiceCounters::TFailureFigures& Failures = *Counters.Failures(S);
    Add(Reported, {Service(Name)}, static_cast<double>(Failures.FailuresReported.load()));
    Add(GivenUp, {Service(Name)}, static_cast<double>(Failures.LettersGivenUp.load()));
    Add(Waiting, {Service(Name)}, static_cast<double>(Failures.Waiting.load()));
    Add(Held, {Service(Name)}, Failures.Held ? 1 : 0);
  }
  // Moving through pointers appends the seven service families in one fixed order.
  for (MetricFamily* Each : {&Dispatches, &Handed, &Refused, &Reported, &GivenUp, &Waiting, &Held}) {
    Families.push_back(std::move(*Each));
  }
  auto Last = Family("relaybird_last_dispatch_timestamp_seconds",
                     "When the last successful dispatch ended, in seconds since 1970; 0 before the first.",
                     MetricType::Gauge);
  // A single unlabelled sample for the whole service, outside the service loop.
  Add(Last, {}, static_cast<double>(Counters.LastDispatch()));
  Families.push_back(std::move(Last));
}

void AddProcessFamilies(std::vector<MetricFamily>& Families) {
  // Process figures are read once per scrape, so all seven rows come from one reading.
  const TProcessFigures Figures = ReadProcessFigures();
  const struct {
    const char* Name;
    const char* Help;
    MetricType Type;
    double Value;
  } Rows[] = {
      {"process_cpu_seconds_total", "Total user and system CPU time spent in seconds.", MetricType::Counter,
       Figures.CpuSeconds},
      {"process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::Gauge,
       static_cast<double>(Figures.ResidentBytes)},
      {"process_virtual_memory_bytes", "Virtual memory size in bytes.", MetricType::Gauge,
       static_cast<double>(Figures.VirtualBytes)},
      {"process_start_time_seconds", "Start time of the process since unix epoch in seconds.", MetricType::Gauge,
       Figures.StartTime},
      {"process_open_fds", "Number of open file descriptors.", MetricType::Gauge,
       static_cast<double>(Figures.OpenFds)},
      {"process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
       static_cast<double>(Figures.MaxFds)},
      {"process_threads", "Number of OS threads in the process.", MetricType::Gauge,
       static_cast<double>(Figures.Threads)},
  };
  // Each row becomes one family with a single unlabelled sample.
  for (const auto& Row : Rows) {
    MetricFamily Each = Family(Row.Name, Row.Help, Row.Type);
    Add(Each, {}, Row.Value);
    Families.push_back(std::move(Each));
  }
}

}  // namespace

std::vector<MetricFamily> TMetricsCollector::Collect() const {
  std::vector<MetricFamily> Families;
  AddConnectionFamilies(FCounters, Families);
  AddServiceFamilies(FCounters, Families);
  AddProcessFamilies(Families);
  return Families;
}

}  // namespace relaybird
