#!/usr/bin/env bash
# README's way from the package to the first delivered notice, followed as
# written: a clean Debian 12 (debootstrap, minbase) boots with systemd as its
# PID 1, the package made from this build is installed with apt, and the
# shell blocks of README's "From the package to the first delivered notice"
# run as root in their order, the first (the site's values) followed by this
# test's own. The container shares the host's network: apt reaches the
# archive as on a real server, and the test database and the SMTP peer run
# on the host's loopback, started by the test, where it counts the letters
# that arrive and the notices the database marks.
#
# The clean root is kept in RELAYBIRD_TEST_CACHE (/var/cache/relaybird-test)
# together with the packages apt fetched, so that a second run on the same
# machine fetches nothing but the archive's index.
# Usage: readme_server_test.sh <source dir> <build dir> <version>
set -euo pipefail
top="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
version="$3"
cache="${RELAYBIRD_TEST_CACHE:-/var/cache/relaybird-test}"
unit=RelaybirdSrv.service
notices=5
started=$SECONDS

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
    exec sudo -n --preserve-env=ODBCSYSINI,ODBCINI,RELAYBIRD_REQUIRE_PEERS,RELAYBIRD_TEST_CACHE,PATH "$0" "$@"
  fi
  unavailable "booting a container needs root or sudo without a password"
fi
for command in debootstrap systemd-nspawn nsenter cpack psql flock; do
  command -v "$command" >/dev/null || unavailable "no $command (scripts/setup.sh installs it)"
done
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || unavailable "no python3-aiosmtpd"
[ -n "${ODBCINI:-}" ] || unavailable "ODBCINI is not set: run scripts/postgres.sh start <build dir> first"
pg_port="$(awk -F' *= *' '/^\[/ { section = $0 } section == "[KOBALTIX]" && $1 == "Port" { print $2 }' "$ODBCINI")"
[ -n "$pg_port" ] || fail "no data source KOBALTIX in $ODBCINI"
database=kobaltix5_readme
sql() {
  PGPASSWORD=ZRPWKLQDVXB7 psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U kobaltix5 -d "$database" \
    -c "set search_path to $database" -c "$1"
}
sql "select 1" >/dev/null 2>&1 || unavailable "no test database $database at port $pg_port"

work="$(mktemp -d)"
nspawn=""
container=""
peers=()
wait_for() {
  local tenths="$1"
  shift
  for _ in $(seq "$tenths"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  "$@"
}
# Waits at most $1 seconds, polling once a second.
wait_seconds() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 1
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }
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
lap() { echo "   ($((SECONDS - started)) s)"; }

echo "== README's steps"
# The shell blocks of the subsection, in order, without the indent of the
# list item they stand in.
steps_from_readme() {
  awk '
    /^### From the package to the first delivered notice/ { inside = 1; next }
    inside && /^##/ { exit }
    inside && !code && /^ *```sh$/ {
      indent = index($0, "`") - 1
      printf "%s# README block %d\n", (block++ ? "\n" : ""), block
      code = 1
      next
    }
    inside && code && /^ *```$/ { code = 0; if (block == 1) print "#@ SITE"; next }
    inside && code { print substr($0, indent + 1) }
  ' "$top/README.md"
}
steps_from_readme >"$work/steps.sh"
grep -q '^#@ SITE$' "$work/steps.sh" || fail "README has no subsection \"From the package to the first delivered notice\" with shell blocks"
smtp_port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# This test's site, after README's example of one: each value must be one
# README asks for.
site=(DB_HOST=127.0.0.1 "DB_PORT=$pg_port" "DB_NAME=$database" DB_USER=kobaltix5 "DB_SCHEMA=$database"
  SMTP_HOST=127.0.0.1 "SMTP_PORT=$smtp_port" SENDER=notices@relaybird.example)
values="$(sed -n '/^# README block 1$/,/^#@ SITE$/p' "$work/steps.sh")"
for value in "${site[@]}"; do
  grep -qE "(^|[[:space:]])${value%%=*}=" <<<"$values" || fail "README's first block does not set ${value%%=*}"
done
printf '%s\n' "${site[@]}" >"$work/site"
sed -i "/^#@ SITE\$/r $work/site" "$work/steps.sh"
grep -c '^# README block' "$work/steps.sh" | sed 's/^/   blocks: /'

echo "== peers"
sql "delete from notice_outcome; delete from ecfil083; delete from qx_notice_emitent; delete from qx_mngr_notification;
  insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email)
  select 'R' || lpad(i::text, 31, '0'), 1, 1001, 5, 'reader' || i || '@readme.example'
  from generate_series(1, $notices) i" >/dev/null
mkdir "$work/mail"
PYTHONPATH="$top/tests/protocols" /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" \
  -c smtp_keeper.Keeper "$work/mail" >"$work/smtp.log" 2>&1 &
peers+=($!)
smtp_up() { (: <"/dev/tcp/127.0.0.1/$smtp_port") 2>/dev/null; }
wait_for 100 smtp_up || fail "the SMTP server did not start: $(cat "$work/smtp.log")"

echo "== the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
# The server's package: the one of the program, whatever else the build makes.
deb="$work/out/relaybird_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"
lap

echo "== a clean Debian 12"
mkdir -p "$cache/archives"
base="$cache/bookworm-minbase-systemd.tar"
(
  flock 9
  if [ ! -f "$base" ]; then
    echo "   debootstrap into $base (once per machine)"
    debootstrap --variant=minbase --include=systemd,systemd-sysv bookworm "$work/base" >"$work/debootstrap.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap.log"; exit 3; }
    tar -C "$work/base" --numeric-owner -cf "$base.new" . && mv "$base.new" "$base"
    rm -rf "$work/base"
  fi
) 9>"$cache/lock" || {
  status=$?
  [ "$status" -eq 3 ] && unavailable "debootstrap cannot fetch Debian 12 here"
  fail "the clean root"
}
root="$work/root"
mkdir "$root"
tar -C "$root" --numeric-owner -xf "$base"
# What apt fetched before; another run may add to the cache meanwhile.
(flock 9 && cp -n "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true) 9>"$cache/lock"
cp "$deb" "$root/root/"
# The administrator who answers apt's question with yes; apt keeps what it
# fetched, for the cache.
printf '%s\n' 'APT::Get::Assume-Yes "true";' 'Binary::apt::APT::Keep-Downloaded-Packages "true";' \
  >"$root/etc/apt/apt.conf.d/90relaybird-test"
printf 'ZRPWKLQDVXB7\n' >"$root/root/password"
cp "$work/steps.sh" "$root/root/steps.sh"
lap

echo "== boot"
setsid systemd-nspawn -q -D "$root" -b -M "rbreadme$$" --register=no --keep-unit --console=passive \
  -- systemd.firstboot=off </dev/null >"$work/nspawn.log" 2>&1 &
nspawn=$!
booted() {
  local child
  child="$(pgrep -P "$nspawn" | head -n 1)"
  [ -n "$child" ] && [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && container="$child"
}
wait_for 300 booted || fail "systemd did not start in the container: $(cat "$work/nspawn.log")"
in_container() { nsenter -t "$container" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
up() { [[ "$(in_container systemctl is-system-running 2>/dev/null)" =~ ^(running|degraded)$ ]]; }
wait_for 300 up || fail "the container's systemd: $(in_container systemctl is-system-running 2>&1)"
lap

echo "== the steps, as root in /root"
status=0
in_container env -C /root DEBIAN_FRONTEND=noninteractive bash -c 'set -euxo pipefail; . ./steps.sh' \
  <"$root/root/password" >"$work/steps.out" 2>&1 || status=$?
cat "$work/steps.out"
(flock 9 && cp -n "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null || true) 9>"$cache/lock"
[ "$status" -eq 0 ] || fail "README's steps stopped with status $status"
grep -qxF "ok    Everything the service needs works" "$work/steps.out" || fail "/CHECK did not find everything working"
show() { in_container systemctl show -p "$1" --value "$unit"; }
[ "$(show ActiveState)" = active ] || fail "the service is $(show ActiveState)"
[ "$(show User)" = relaybird ] || fail "the unit runs as \"$(show User)\", not as the package's account"
[[ "$(show StatusText)" == "starting in 2 minutes, at "* ]] || fail "no start delay in the status: $(show StatusText)"
lap

echo "== the first delivery"
delivered() { grep -h '^rcpt_to: ' "$work/mail"/*.txt 2>/dev/null | sort; }
expected="$(for i in $(seq "$notices"); do echo "rcpt_to: reader$i@readme.example"; done | sort)"
marked() { sql "select count(*) from ecfil083 where flag_activnosti = 1"; }
settled() { [ "$(delivered)" = "$expected" ] && [ "$(marked)" = "$notices" ]; }
# The start delay, one send period and a connect.
if ! wait_seconds 300 settled; then
  in_container journalctl -u "$unit" --no-pager | tail -n 40
  fail "after $((SECONDS - started)) s delivered: $(delivered | tr '\n' ' '); marked: $(marked) of $notices"
fi
outcomes="$(sql "select outcome || ' ' || count(*) from notice_outcome group by outcome")"
[ "$outcomes" = "SENDED $notices" ] || fail "outcomes recorded: $outcomes"
wait_for 100 eval '[[ "$(show StatusText)" == *"$notices letters handed over"* ]]' || fail "status: $(show StatusText)"
echo "   $notices letters delivered, $notices notices marked; status: $(show StatusText)"
echo "== passed in $((SECONDS - started)) s"
