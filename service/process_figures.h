#pragma once
// The process's own figures as /proc tells them. Never raises: a figure that
// cannot be read is 0.
#include <cstdint>

namespace relaybird {

struct TProcessFigures {
  double CpuSeconds = 0;  // user and system time
  std::uint64_t ResidentBytes = 0;
  std::uint64_t VirtualBytes = 0;
  double StartTime = 0;  // seconds since 1970
  std::uint64_t OpenFds = 0;
  std::uint64_t MaxFds = 0;
  std::uint64_t Threads = 0;
};

TProcessFigures ReadProcessFigures();

}  // namespace relaybird
