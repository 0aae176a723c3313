#!/usr/bin/env bash
# A second PostgreSQL cluster of a test's own, beside the one of
# scripts/postgres.sh: its own folder and port, the login kobaltix5 with the
# program's default password and an empty database kobaltix5_second.
#
# Usage: second_cluster.sh create DIR PORT   make it and start it
#        second_cluster.sh start DIR PORT
#        second_cluster.sh stop DIR
set -euo pipefail
# The server's tools fail in a folder its account cannot enter.
cd /
bin=/usr/lib/postgresql/15/bin
action="$1"
dir="$2"
port="${3:-}"
# The server refuses to run as root: as root it runs as the postgres account.
as_pg=()
if [ "$(id -u)" -eq 0 ]; then as_pg=(runuser -u postgres --); fi

start() {
  "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir/run -c listen_addresses=127.0.0.1" start >/dev/null
}

case "$action" in
create)
  mkdir -p "$dir/data" "$dir/run"
  [ ${#as_pg[@]} -eq 0 ] || chown -R postgres: "$dir"
  "${as_pg[@]}" "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log"
  start
  "${as_pg[@]}" "$bin/psql" -X -q -h "$dir/run" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 <<'SQL'
CREATE ROLE kobaltix5 LOGIN PASSWORD 'ZRPWKLQDVXB7';
CREATE DATABASE kobaltix5_second OWNER kobaltix5;
SQL
  ;;
start) start ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/data" stop -m fast -w >/dev/null; fi
  ;;
*) echo "usage: $0 create|start|stop DIR [PORT]" >&2; exit 2 ;;
esac
