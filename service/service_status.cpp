/*
 * Builds the single status line for the service manager from counter snapshots, and the line shown
 * while the start is still being delayed. ServiceStatusText puts the sections together in a fixed
 * order: the connection count with the connections that do not answer, the lease list, any holds,
 * the totals, and the time of the last dispatch. Both functions format times with
 * FormatLogTimeStamp and then cut pieces out of that stamp.
 */
#include "service/service_status.h"

#include <algorithm>
#include <chrono>

#include "diagnostics/time_stamp.h"

namespace relaybird {

namespace {

std::string LeaseList(const std::vector<TLeaseState>& Leases) {
  std::string Text;
  for (std::size_t I = 0; I < Leases.size(); ++I) {
    // Connections whose lease is Off are left out, and if every lease is Off, or there are none,
    // the section is empty.
    if (Leases[I] == TLeaseState::Off) continue;
    Text += (Text.empty() ? "leases #" : ", #") + std::to_string(I) + " " + LeaseStateName(Leases[I]);
  }
  // The trailing "; " is only added when the list has text, so an empty list adds nothing to the
  // line.
  return Text.empty() ? Text : Text + "; ";
}

}  // namespace

std::string ServiceStatusText(const std::vector<TConnectionState>& Connections, const TStatusFigures& Figures,
                              const std::vector<TLeaseState>& Leases) {
  const auto Up = std::count(Connections.begin(), Connections.end(), TConnectionState::Up);
  const auto Standby = std::count(Connections.begin(), Connections.end(), TConnectionState::Standby);
  // A standby session is open too: it counts as up; the lease list says it
  // stands by.
  std::string Hanging;
  for (std::size_t I = 0; I < Connections.size(); ++I) {
    // The first entry opens with ", #" and later ones with " #": hanging connections 1 and 3 give
    // ", #1 #3", which then reads "... connections up, #1 #3 not answering".
    if (Connections[I] == TConnectionState::Hanging) Hanging += (Hanging.empty() ? ", #" : " #") + std::to_string(I);
  }
  std::string Text = std::to_string(Up + Standby) + " of " + std::to_string(Connections.size()) + " connections up" +
                     (Hanging.empty() ? "" : Hanging + " not answering") + "; " + LeaseList(Leases);
  for (const std::string& Hold : Figures.Holds) Text += Hold + "; ";
  Text += std::to_string(Figures.LettersHandedOver) + " letters handed over, " +
          std::to_string(Figures.FailuresReported) + " failures reported" +
          (Figures.Refused > 0 ? ", " + std::to_string(Figures.Refused) + " dispatches refused" : "") +
          " since start; ";
  // LastDispatch is 0 until the first successful dispatch, and then the line ends without a time.
  if (Figures.LastDispatch == 0) return Text + "no dispatch yet";
  const std::string Stamp =
      FormatLogTimeStamp(std::chrono::system_clock::time_point(std::chrono::seconds(Figures.LastDispatch)));
  // Whole seconds: the milliseconds of the log's stamp say nothing here.
  return Text + "last dispatch " + Stamp.substr(0, Stamp.rfind('.'));
}

std::string ServiceStartingText(int DelayMinutes, std::chrono::system_clock::time_point Now) {
  const std::string Stamp = FormatLogTimeStamp(Now + std::chrono::minutes(DelayMinutes));
  // Takes the 8 characters after the first blank, which is the clock time in the stamp; if there
  // were no blank, find would give npos, npos + 1 would wrap to 0, and the first 8 characters
  // would be taken.
  const std::string Clock = Stamp.substr(Stamp.find(' ') + 1, 8);
  // Exactly one minute uses the singular, and every other value, 0 included, uses "minutes".
  return "starting in " + std::to_string(DelayMinutes) + (DelayMinutes == 1 ? " minute" : " minutes") + ", at " +
         Clock + " (TimeoutDelay): no database is connected before then";
}

}  // namespace relaybird
