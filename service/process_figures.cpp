/*
 * Reads the process's CPU time, memory, start time, thread count and descriptor figures from /proc
 * and getrlimit. StatFields splits /proc/self/stat after the command name, and Field picks a field
 * by its proc(5) number, giving 0 when it is absent or does not parse. ReadProcessFigures converts
 * clock ticks into seconds and pages into bytes.
 */
#include "service/process_figures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace relaybird {

namespace {

// The fields of /proc/self/stat after the command name, which may hold
// blanks and parentheses itself: field 3 (state) comes first.
std::vector<std::string> StatFields() {
  std::ifstream In("/proc/self/stat");
  std::string Line;
  std::getline(In, Line);
  // The last ')' is taken, so a command name such as "a) b" cannot shift the fields after it.
  const std::size_t NameEnd = Line.rfind(')');
  std::vector<std::string> Fields;
  if (NameEnd == std::string::npos) return Fields;
  std::istringstream Rest(Line.substr(NameEnd + 1));
  for (std::string Field; Rest >> Field;) Fields.push_back(Field);
  return Fields;
}

double BootTime() {
  std::ifstream In("/proc/stat");
  for (std::string Key; In >> Key;) {
    if (Key == "btime") {
      double Value = 0;
      In >> Value;
      return Value;
    }
    // Skips the rest of a line whose first word is not btime, up to 1 MiB.
    In.ignore(1 << 20, '\n');
  }
  return 0;
}

std::uint64_t Field(const std::vector<std::string>& Fields, std::size_t Number) {
  // Number as proc(5) counts: the first field after the name is 3.
  if (Number < 3 || Number - 3 >= Fields.size()) return 0;
  try {
    return std::stoull(Fields[Number - 3]);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

TProcessFigures ReadProcessFigures() {
  TProcessFigures Figures;
  const std::vector<std::string> Fields = StatFields();
  const double Ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const long PageSize = sysconf(_SC_PAGESIZE);
  if (Ticks > 0) {
    // Fields 14 and 15 are user and system ticks: at 100 ticks a second, 250 plus 50 gives 3.0
    // seconds.
    Figures.CpuSeconds = static_cast<double>(Field(Fields, 14) + Field(Fields, 15)) / Ticks;
    // Field 22 is the start in ticks after boot, so adding btime gives seconds since 1970.
    Figures.StartTime = BootTime() + static_cast<double>(Field(Fields, 22)) / Ticks;
  }
  Figures.Threads = Field(Fields, 20);
  Figures.VirtualBytes = Field(Fields, 23);
  // Field 24 counts resident pages: 1000 pages of 4096 bytes give 4096000.
  if (PageSize > 0) Figures.ResidentBytes = Field(Fields, 24) * static_cast<std::uint64_t>(PageSize);
  std::error_code Error;
  // An error while opening or stepping ends the loop, leaving the count as far as it got.
  for (std::filesystem::directory_iterator Entry("/proc/self/fd", Error), End; !Error && Entry != End;
       Entry.increment(Error)) {
    ++Figures.OpenFds;
  }
  rlimit Limit{};
  // An unlimited soft limit leaves MaxFds at 0.
  if (getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY) Figures.MaxFds = Limit.rlim_cur;
  return Figures;
}

}  // namespace relaybird
