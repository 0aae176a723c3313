#pragma once
// The one line the service manager shows for the service (systemctl status).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "service/connection_lease.h"

namespace relaybird {

// Standby: the session is open, and another instance holds its lease.
// Hanging: the database does not answer the work it was given.
enum class TConnectionState { Down, Up, Standby, Hanging };

struct TStatusFigures {
  std::uint64_t LettersHandedOver = 0;
  std::uint64_t FailuresReported = 0;
  // Seconds since 1970 of the last successful dispatch; 0: none yet.
  std::int64_t LastDispatch = 0;
  // Batches a module refused (its Execute raised).
  std::uint64_t Refused = 0;
  // "<service> held: <reason>" for each module service that holds its
  // dispatches.
  std::vector<std::string> Holds;
};

// "2 of 3 connections up, #2 not answering; leases #0 held, #1 standby, #2 none; 40
// letters handed over, 3 failures reported since start; last dispatch 12.12.2026
// 15:44:31" (local time). Connections that do not answer are named after the count;
// Leases holds each connection's lease state (empty or switched off: no list);
// held module services after the leases ("...; MAIL held: no SMTP server
// answers; ..."); refused dispatches are named after the failures when there
// are any.
std::string ServiceStatusText(const std::vector<TConnectionState>& Connections, const TStatusFigures& Figures,
                              const std::vector<TLeaseState>& Leases = {});

// "starting in 2 minutes, at 15:46:31 (TimeoutDelay): no database is connected
// before then" for a start at Now (local time).
std::string ServiceStartingText(int DelayMinutes, std::chrono::system_clock::time_point Now);

}  // namespace relaybird
