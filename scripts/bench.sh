#!/usr/bin/env bash
# Builds and runs every benchmark with the peers it needs, each figure
# printed with its goal:
#   db_bench          the data-access layer against plain ODBC calls
#   service_bench     the service's intake and hand-over, its memory and idle
#   mail_bench        the e-mail module's worker against plain libcurl, and
#                     an outage of the SMTP server
#   throughput_bench  letters per second through the whole path against
#                     Postfix's own client on the same link (0 and 50 ms);
#                     needs root for its private Postfix instance
#
#   bash scripts/bench.sh          full runs (about 20 minutes on two cores)
#   bash scripts/bench.sh quick    short runs and 200 letters, for a look
#
# The private PostgreSQL cluster of scripts/postgres.sh listens on
# RELAYBIRD_PG_PORT (default 55432) and is stopped at the end; the SMTP
# servers, proxies and Postfix are started and stopped by the benchmarks.
# Figures move with the machine's load: compare those of one run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${RELAYBIRD_BUILD_DIR:-$top/build}"
quick="${1:-}"

bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" relaybird mail rb_recorder db_bench service_bench mail_bench throughput_bench

trap 'bash "$top/scripts/postgres.sh" stop "$build" || true' EXIT
bash "$top/scripts/postgres.sh" start "$build"
export ODBCSYSINI="$build/odbc"
export ODBCINI="$build/odbc/odbc.ini"

if [ "$quick" = quick ]; then
  db=(400) service=(30 10) mail=(3 10) letters=(200)
else
  db=() service=() mail=() letters=()
fi

echo "== Data-access layer (db_bench ${db[*]})"
"$build/bin/db_bench" "${db[@]}"
echo
echo "== Intake (service_bench ${service[*]})"
"$build/bin/service_bench" "${service[@]}"
echo
echo "== E-mail module (mail_bench ${mail[*]})"
"$build/bin/mail_bench" "${mail[@]}"
echo
echo "== Delivery rate against Postfix's client (throughput_bench ${letters[*]})"
if [ "$(id -u)" -ne 0 ]; then
  echo "   left out: its private Postfix instance needs root"
else
  "$build/bin/throughput_bench" "${letters[@]}"
fi
