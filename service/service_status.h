#pragma once
// The one line the service manager shows for the service (systemctl status).
#include <cstdint>
#include <string>
#include <vector>

#include "service/connection_lease.h"

namespace relaybird {

// Standby: the session is open, and another instance holds its lease.
enum class TConnectionState { Down, Up, Standby };

struct TStatusFigures {
  std::uint64_t LettersHandedOver = 0;
  std::uint64_t FailuresReported = 0;
  // Seconds since 1970 of the last successful dispatch; 0: none yet.
  std::int64_t LastDispatch = 0;
};

// "2 of 2 connections up; leases #0 held, #1 standby; 40 letters handed over, 3 failures
// reported since start; last dispatch 12.12.2026 15:44:31" (local time). Leases holds
// each connection's lease state; empty or switched off, the line names none.
std::string ServiceStatusText(const std::vector<TConnectionState>& Connections, const TStatusFigures& Figures,
                              const std::vector<TLeaseState>& Leases = {});

}  // namespace relaybird
