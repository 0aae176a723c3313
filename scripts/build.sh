#!/usr/bin/env bash
# Configures and builds the tree in build/ (or $RELAYBIRD_BUILD_DIR): every
# target, or only the targets named as arguments.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${RELAYBIRD_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja ${RELAYBIRD_CMAKE_ARGS:-}
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" "${targets[@]}"
