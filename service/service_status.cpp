#include "service/service_status.h"

#include <algorithm>
#include <chrono>

#include "diagnostics/time_stamp.h"

namespace relaybird {

namespace {

std::string LeaseList(const std::vector<TLeaseState>& Leases) {
  std::string Text;
  for (std::size_t I = 0; I < Leases.size(); ++I) {
    if (Leases[I] == TLeaseState::Off) continue;
    Text += (Text.empty() ? "leases #" : ", #") + std::to_string(I) + " " + LeaseStateName(Leases[I]);
  }
  return Text.empty() ? Text : Text + "; ";
}

}  // namespace

std::string ServiceStatusText(const std::vector<TConnectionState>& Connections, const TStatusFigures& Figures,
                              const std::vector<TLeaseState>& Leases) {
  // A standby session is open too: it counts as up.
  const auto Down = std::count(Connections.begin(), Connections.end(), TConnectionState::Down);
  std::string Text = std::to_string(Connections.size() - static_cast<std::size_t>(Down)) + " of " +
                     std::to_string(Connections.size()) + " connections up; " + LeaseList(Leases) +
                     std::to_string(Figures.LettersHandedOver) + " letters handed over, " +
                     std::to_string(Figures.FailuresReported) + " failures reported since start; ";
  if (Figures.LastDispatch == 0) return Text + "no dispatch yet";
  const std::string Stamp =
      FormatLogTimeStamp(std::chrono::system_clock::time_point(std::chrono::seconds(Figures.LastDispatch)));
  // Whole seconds: the milliseconds of the log's stamp say nothing here.
  return Text + "last dispatch " + Stamp.substr(0, Stamp.rfind('.'));
}

}  // namespace relaybird
