#!/usr/bin/env bash
# Installs what is missing, builds (the fuzz harnesses too), starts the test
# peers and runs every test, the fuzz harnesses over their corpora included.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${RELAYBIRD_BUILD_DIR:-$top/build}"

bash "$top/scripts/setup.sh"
RELAYBIRD_CMAKE_ARGS="${RELAYBIRD_CMAKE_ARGS:-} -DRELAYBIRD_FUZZ=ON" bash "$top/scripts/build.sh"

# A private PostgreSQL cluster with the test database, reached through a
# private ODBC configuration written into the build tree; stopped again when
# the run ends.
trap 'bash "$top/scripts/postgres.sh" stop "$build" || true' EXIT
bash "$top/scripts/postgres.sh" start "$build"
export ODBCSYSINI="$build/odbc"
export ODBCINI="$build/odbc/odbc.ini"
# Every peer was started above: a test that misses one fails instead of
# skipping.
export RELAYBIRD_REQUIRE_PEERS=1

status=0
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 2>&1 | tee "$build/ctest.log" || status=$?
skipped="$(grep -c '\*\*\*Skipped' "$build/ctest.log" || true)"
echo "== $skipped test programs skipped"
exit "$status"
