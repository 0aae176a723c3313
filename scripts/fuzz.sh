#!/usr/bin/env bash
# Fuzzes the parsers for real: builds the harnesses with clang into
# <build dir>/fuzz and runs each for the given seconds (default 600), two at
# a time, starting from the seed corpus of fuzz/corpus/<harness>. New inputs
# gather in <build dir>/fuzz/corpus/<harness>, inputs that break a harness in
# <build dir>/fuzz/findings/<harness>; the log of each run is beside them.
#
# Usage: fuzz.sh [seconds] [harness...]   (every harness when none is named)
# RELAYBIRD_FUZZ_JOBS sets how many run at once; RELAYBIRD_FUZZ_ARGS adds
# libFuzzer options (e.g. "-fork=1 -ignore_crashes=1" to go on past a crash).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${RELAYBIRD_BUILD_DIR:-$top/build}"
seconds="${1:-600}"
shift || true
jobs="${RELAYBIRD_FUZZ_JOBS:-2}"
fuzz="$build/fuzz"

bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja ${RELAYBIRD_CMAKE_ARGS:-} -DRELAYBIRD_FUZZ=ON >/dev/null
cmake --build "$build" --target relaybird_fuzz

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  mapfile -t harnesses < <(sed -n 's/^  \([a-z_]*\)$/\1/p; s/^  \([a-z_]*\))$/\1/p' "$top/fuzz/harnesses.cmake")
fi

run() {
  local name="$1"
  mkdir -p "$fuzz/corpus/$name" "$fuzz/findings/$name"
  # shellcheck disable=SC2086
  "$fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/findings/$name/" ${RELAYBIRD_FUZZ_ARGS:-} \
    "$fuzz/corpus/$name" "$top/fuzz/corpus/$name" >"$fuzz/findings/$name.log" 2>&1 || true
  local runs found
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz/findings/$name.log" | tail -1)"
  found="$(find "$fuzz/findings/$name" -type f | wc -l)"
  printf '%-16s %12s executions  %3d findings  (%s)\n' "$name" "${runs:-?}" "$found" "$fuzz/findings/$name.log"
}

echo "== Fuzzing ${#harnesses[@]} harnesses for $seconds s each, $jobs at a time"
running=0
for name in "${harnesses[@]}"; do
  run "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
