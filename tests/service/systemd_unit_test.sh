#!/usr/bin/env bash
# The unit /install writes, run by a real systemd: a container boots the
# host's own /usr with systemd as its PID 1, with the installed program under
# /opt. The unit is installed for root (the default), then for a service
# account of its own. Each time, with every option of the unit in force, the
# service must start as that account, report READY, keep the watchdog fed,
# read notices from two test databases (one by TCP, one through a local
# socket under /run/postgresql), deliver them to an SMTP server on loopback,
# log to the journal and through /dev/log, and stop cleanly; systemd-analyze
# must rate the unit 2.0 or less.
# Usage: systemd_unit_test.sh <build dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
top="$(cd "$(dirname "$0")/../.." && pwd)"
unit=RelaybirdSrv.service

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Under the README's test command every peer is there: a missing one fails.
unavailable() {
  [ "${RELAYBIRD_REQUIRE_PEERS:-}" != 1 ] || fail "$*"
  echo "[  SKIPPED ] $*"
  exit 0
}

if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    exec sudo -n --preserve-env=ODBCSYSINI,ODBCINI,RELAYBIRD_REQUIRE_PEERS,PATH "$0" "$@"
  fi
  unavailable "booting a container needs root or sudo without a password"
fi
for command in systemd-nspawn nsenter systemd-analyze psql; do
  command -v "$command" >/dev/null || unavailable "no $command (scripts/setup.sh installs it)"
done
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || unavailable "no python3-aiosmtpd"
[ -n "${ODBCSYSINI:-}" ] && [ -n "${ODBCINI:-}" ] ||
  unavailable "ODBCSYSINI and ODBCINI are not set: run scripts/postgres.sh start <build dir> first"
pg_port="$(awk -F' *= *' '/^\[/ { section = $0 } section == "[KOBALTIX_UNIT]" && $1 == "Port" { print $2 }' "$ODBCINI")"
[ -n "$pg_port" ] || fail "no data source KOBALTIX_UNIT in $ODBCINI"
sql() {
  PGPASSWORD=ZRPWKLQDVXB7 psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U kobaltix5 -d "$1" \
    -c "set search_path to $1" -c "$2" >/dev/null
}
sql kobaltix5_unit "select 1" 2>/dev/null || unavailable "no test database at port $pg_port"

work="$(mktemp -d)"
nspawn=""
container=""
peers=()
# Waits at most $2 tenths of a second for the command in "$@" after them.
wait_for() {
  local tenths="$1"
  shift
  for _ in $(seq "$tenths"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  "$@"
}
running() { kill -0 "$1" 2>/dev/null; }
gone() { ! running "$1"; }
cleanup() {
  if [ -n "$container" ]; then
    nsenter -t "$container" -a systemctl poweroff --no-block >/dev/null 2>&1 || true
  fi
  if [ -n "$nspawn" ] && ! wait_for 300 gone "$nspawn"; then kill -KILL "$nspawn" 2>/dev/null || true; fi
  for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# In the container, with an administrator's plain environment.
in_container() { nsenter -t "$container" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
show() { in_container systemctl show -p "$1" --value "$unit"; }

echo "== peers"
smtp_port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
PYTHONPATH="$top/tests/protocols" /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" \
  -c smtp_keeper.Keeper "$work/mail" >"$work/smtp.log" 2>&1 &
peers+=($!)
# The server's local socket as a container sees it: /run/postgresql.
mkdir -m 755 "$work/pgsock"
/usr/bin/python3 "$top/tests/service/unix_forwarder.py" "$work/pgsock/.s.PGSQL.$pg_port" 127.0.0.1 "$pg_port" \
  >"$work/forwarder.log" 2>&1 &
peers+=($!)
smtp_up() { (: <"/dev/tcp/127.0.0.1/$smtp_port") 2>/dev/null; }
wait_for 100 smtp_up || fail "the SMTP server did not start: $(cat "$work/smtp.log")"
wait_for 100 test -S "$work/pgsock/.s.PGSQL.$pg_port" || fail "no local socket: $(cat "$work/forwarder.log")"
echo "== the program under /opt"
cmake --install "$build" --prefix "$work/opt/relaybird" >"$work/install.log" || fail "cmake --install"
# The package's layout: what the service writes lives in folders of its own.
printf '[Paths]\nDataDir=/var/lib/relaybird/\nLogDir=/var/log/relaybird/\n' >"$work/opt/relaybird/bin/Relaybird.paths"

echo "== boot"
echo 'disable *' >"$work/preset"
setsid systemd-nspawn -q -D / --volatile=yes -b -M "rbunit$$" --register=no --keep-unit --console=passive \
  --bind-ro="$work/preset:/etc/systemd/system-preset/00-test.preset" \
  --bind="$work/opt:/opt" --bind="$work/pgsock:/run/postgresql" \
  --bind-ro="$ODBCSYSINI/odbcinst.ini:/etc/odbcinst.ini" --bind-ro="$ODBCINI:/etc/odbc.ini" \
  -- systemd.firstboot=off </dev/null >"$work/nspawn.log" 2>&1 &
nspawn=$!
booted() {
  local child
  child="$(pgrep -P "$nspawn" | head -n 1)"
  [ -n "$child" ] && [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && container="$child"
}
wait_for 300 booted || fail "systemd did not start in the container: $(cat "$work/nspawn.log")"
up() { [[ "$(in_container systemctl is-system-running 2>/dev/null)" =~ ^(running|degraded)$ ]]; }
wait_for 300 up || fail "the container's systemd: $(in_container systemctl is-system-running 2>&1)"
in_container useradd -r -U relaybird

# /install for the account in $1 (empty: root), then one run of the service.
run_as() {
  local win_account="$1"
  local account="${1:-root}"
  echo "== /install for $account"
  # Three notices in each database, each to an address that names its way
  # in; identifiers are unique across both.
  rm -f "$work/mail"/*.txt
  local way prefix
  for way in unit unit_local; do
    prefix=T
    [ "$way" = unit ] || prefix=L
    sql "kobaltix5_$way" "delete from ecfil083; delete from qx_notice_emitent; delete from qx_mngr_notification;
      insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email)
      select '$prefix' || lpad(i::text, 31, '0'), 1, 1001, 5, '$way' || i || '@unit.example'
      from generate_series(1, 3) i"
  done
  # Connection 2 never answers: its failure goes to the journal and, as a
  # copy, through /dev/log.
  # The folders the package makes.
  in_container mkdir -p /var/lib/relaybird /var/log/relaybird
  local settings="/proc/$container/root/var/lib/relaybird/Relaybird.ini"
  cat >"$settings" <<INI
[Service]
WinAccount=${win_account:+host\\$win_account}
AccessSysLog=1
TimeoutDelay=0
TimeoutConnect=1
[Connection]
Item_0=0#KOBALTIX_UNIT#kobaltix5##kobaltix5_unit
Item_1=0#KOBALTIX_UNIT_LOCAL#kobaltix5##kobaltix5_unit_local
Item_2=0#KOBALTIX_DOWN#kobaltix5##kobaltix5
[Protocols]
MAIL=1
[MAIL]
SmtpHost=127.0.0.1
SmtpPort=$smtp_port
Period=1
PeriodType=0
INI
  chmod 600 "$settings"

  # The run for the account changes the account of the unit root's run wrote.
  in_container /opt/relaybird/bin/relaybird /install /changeaccount >"$work/install.out" 2>&1 ||
    { cat "$work/install.out"; fail "/install"; }
  cat "$work/install.out"
  local written="/proc/$container/root/etc/systemd/system/$unit"
  [ -f "$written" ] || fail "no unit written"
  cat "$written"
  in_container systemd-analyze verify "/etc/systemd/system/$unit" >"$work/verify.out" 2>&1 ||
    { cat "$work/verify.out"; fail "systemd-analyze verify"; }
  [ "$(in_container systemctl is-enabled "$unit")" = enabled ] || fail "the unit is not enabled"
  local rating score
  rating="$(systemd-analyze security --offline=yes "$written" 2>&1 | grep 'Overall exposure level')" ||
    fail "no rating from systemd-analyze"
  echo "$rating"
  score="$(grep -oE '[0-9]+\.[0-9]+' <<<"$rating" | head -n 1)"
  awk -v score="$score" 'BEGIN { exit !(score <= 2.0) }' || fail "the unit is rated $score, more than 2.0"
  # Only the keep-alive changes: pings every second, a missed one noticed
  # within two.
  mkdir -p "/proc/$container/root/etc/systemd/system/$unit.d"
  printf '[Service]\nWatchdogSec=2\n' >"/proc/$container/root/etc/systemd/system/$unit.d/watchdog.conf"
  in_container systemctl daemon-reload

  echo "== start"
  # Type=notify: start returns once READY=1 came.
  timeout 90 nsenter -t "$container" -a systemctl start "$unit" ||
    { in_container journalctl -u "$unit" --no-pager | tail -n 30; fail "the service did not start"; }
  [ "$(show SubState)" = running ] || fail "the service is $(show ActiveState)/$(show SubState)"
  local invocation pid status uid
  invocation="$(show InvocationID)"
  pid="$(show MainPID)"
  status="$(in_container cat "/proc/$pid/status")"
  uid="$(in_container id -u "$account")"
  field() { awk -v key="$1:" '$1 == key { $1 = ""; print substr($0, 2) }' <<<"$status"; }
  [ "$(field Uid)" = "$uid $uid $uid $uid" ] || fail "the service runs with the uids $(field Uid), not $account's $uid"
  [ "$(field NoNewPrivs)" = 1 ] && [ "$(field Seccomp)" = 2 ] && [ "$(field CapBnd)" = 0000000000000000 ] ||
    fail "the sandbox is not in force: $status"

  echo "== watchdog"
  local pings=0
  last="$(show WatchdogTimestampMonotonic)"
  pinged() {
    local now
    now="$(show WatchdogTimestampMonotonic)"
    [ "$now" != "$last" ] && last="$now"
  }
  for _ in 1 2 3; do
    wait_for 50 pinged || fail "no keep-alive since $last"
    pings=$((pings + 1))
  done
  echo "$pings keep-alives"

  echo "== delivery"
  delivered() { grep -h '^rcpt_to: ' "$work/mail"/*.txt 2>/dev/null | sort; }
  expected="$(printf 'rcpt_to: %s\n' unit{1,2,3}@unit.example unit_local{1,2,3}@unit.example | sort)"
  all_delivered() { [ "$(delivered)" = "$expected" ]; }
  if ! wait_for 600 all_delivered; then
    in_container journalctl -u "$unit" --no-pager | tail -n 40
    fail "delivered: $(delivered | tr '\n' ' ')"
  fi
  wait_for 50 eval '[[ "$(show StatusText)" == "2 of 3 connections up; 6 letters handed over"* ]]' ||
    fail "status: $(show StatusText)"

  echo "== stop"
  timeout 150 nsenter -t "$container" -a systemctl stop "$unit" || fail "the stop did not end"
  local property
  for property in Result=success ExecMainCode=1 ExecMainStatus=0 NRestarts=0; do
    [ "$(show "${property%%=*}")" = "${property#*=}" ] || fail "after the stop ${property%%=*}=$(show "${property%%=*}")"
  done

  echo "== journal"
  journal() { in_container journalctl "_SYSTEMD_INVOCATION_ID=$invocation" -o cat --no-pager "$@"; }
  journal >"$work/journal.txt"
  local line
  for line in "Версия ОС: " "Пользователь Windows: ${win_account:+host\\$win_account}" "[#0] Установлено соединение" \
    "[#1] Установлено соединение" "Завершение работы службы Relaybird"; do
    grep -qF "$line" "$work/journal.txt" || { cat "$work/journal.txt"; fail "no \"$line\" in the journal"; }
  done
  # The daily log lies where the service says, beside the journal.
  local log_dir
  log_dir="$(sed -n 's/^Каталог хранения логов: //p' "$work/journal.txt" | head -n 1)"
  [ -n "$log_dir" ] || fail "the journal does not name the log folder"
  [ "$(cat "/proc/$container/root$log_dir"*.log | grep -c "Завершение работы службы Relaybird")" -eq "$2" ] ||
    fail "no daily log of this run in $log_dir"
  # The one failure is connection 2's, copied through /dev/log.
  journal -p err >"$work/errors.txt"
  [ -s "$work/errors.txt" ] && ! grep -vF '[#2]' "$work/errors.txt" ||
    { cat "$work/errors.txt"; fail "errors other than connection 2's"; }
  journal _TRANSPORT=syslog >"$work/syslog.txt"
  grep -qF '[#2]' "$work/syslog.txt" || { cat "$work/syslog.txt"; fail "no copy through /dev/log"; }
}

# Root first: the account's files would be closed to a root without
# privileges afterwards.
run_as "" 1
run_as relaybird 2
echo "== passed"
