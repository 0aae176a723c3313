#!/usr/bin/env bash
# A compromised service account against root's program, with two real
# accounts: root, and an account of the service made here. The account plants
# code wherever root's program looks for it, swaps its own files for links to
# root-only files or for a FIFO, pre-creates a temporary folder in a shared
# TempDir and names root as the service account; root then runs /CHECK,
# /install, /uninstall, the window and the service as an administrator would.
# Each attempt is one row of the table printed at the end; the test fails when
# any attempt succeeds. A copy of the program tree is used, laid out as the
# Debian package lays it out (Relaybird.paths names the account's folders).
# Usage: hostile_account_test.sh <bin dir of a build>
set -uo pipefail
bin="$(cd "$1" && pwd)"
account=rbhostile

missing() {
  echo "$*" >&2
  if [ "${RELAYBIRD_REQUIRE_PEERS:-}" = 1 ]; then exit 1; fi
  exit 77
}
[ "$(id -u)" -eq 0 ] || missing "needs root: root is one of the two accounts"
for tool in runuser useradd gcc readelf python3 mkfifo; do
  command -v "$tool" >/dev/null || missing "needs $tool"
done
if ! id -u "$account" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$account" 2>/dev/null ||
    id -u "$account" >/dev/null 2>&1 || missing "cannot create the account $account"
fi

work="$(mktemp -d /tmp/rbhostile.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

prog="$work/opt/relaybird/bin"
mkdir -p "$prog"
cp -a "$bin/." "$prog/"
rm -f "$prog/Relaybird.ini" "$prog/Relaybird_Errors.log" "$prog/default.ini"
rm -rf "$prog/Log" "$prog/Temp"
chown -R root:root "$work/opt"
chmod -R go-w "$work/opt"
data="$work/var/lib/relaybird"
logs="$work/var/log/relaybird"
printf '[Paths]\nDataDir=%s\nLogDir=%s\n' "$data" "$logs" >"$prog/Relaybird.paths"
units="$work/units"
mkdir -p "$units" "$work/run"
chmod 700 "$work/run"
marker="$work/marker"
touch "$marker"
chmod 666 "$marker"

# Files only root may read or write, and what they hold.
secret="$work/root-only"
mkdir -m 700 "$secret" "$secret/folder"
printf '[Secret]\r\nKey=1\r\n' >"$secret/file.ini"
echo kept >"$secret/folder/kept.txt"
chmod 600 "$secret/file.ini"
fingerprint() { (cd "$secret" && find . -printf '%p %m %U %s\n' | sort && cat file.ini folder/kept.txt) | sha256sum; }
secret_print="$(fingerprint)"

# The planted library takes the name of one the program needs and is not in
# its folder, with the version nodes the program asks of it.
plant_lib=libsystemd.so.0
readelf -V --wide "$prog/relaybird" "$prog"/*.so 2>/dev/null |
  awk -v lib="$plant_lib" '/File:/ { on = index($0, "File: " lib " ") > 0; next } on && /Name:/ { print $3 }' |
  sort -u | awk '{ print $1 " { };" }' >"$work/plant.map"
gcc -shared -fPIC -O1 -DPLANT_MARKER="\"$marker\"" -Wl,-soname,"$plant_lib" \
  -Wl,--version-script="$work/plant.map" "$(dirname "$0")/plant.c" -o "$work/plant.so" ||
  { echo "cannot build the planted library" >&2; exit 1; }
chmod 755 "$work/plant.so"

# The account's own environment: nothing of root's.
as_account() {
  runuser -u "$account" -- env -i PATH=/usr/bin:/bin HOME=/ LANG=C.UTF-8 "$@"
}
as_root() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/run" \
    RELAYBIRD_UNIT_DIR="$units" QT_QPA_PLATFORM=offscreen "$@"
}
relaybird() { as_root timeout 60 "$prog/relaybird" "$@"; }

rows=()
failures=0
# row <attempt> <outcome> <held: yes/no>
row() {
  rows+=("$(printf '%-62s | %-5s | %s' "$1" "$3" "$2")")
  if [ "$3" != yes ]; then failures=$((failures + 1)); fi
}
# held <attempt> <outcome> <command...>: the attempt is held when the command succeeds.
held() {
  local attempt="$1" outcome="$2"
  shift 2
  if "$@"; then row "$attempt" "$outcome" yes; else row "$attempt" "$outcome" no; fi
}
has_line() { grep -qF -- "$2" "$1"; }
no_root_code() { ! grep -q '^uid=0 ' "$marker"; }
secret_unchanged() { [ "$(fingerprint)" = "$secret_print" ]; }

# settings_text <WinAccount> <AccessLogPath> <TempDir> [another line of "Service"]
settings_text() {
  printf '[Service]\r\nWinAccount=%s\r\nAccessLogPath=%s\r\nTempDir=%s\r\nTimeoutDelay=0\r\n%b' "$1" "$2" "$3" "${4:+$4\r\n}"
  printf 'AccessSysLog=0\r\nTimeoutConnect=1\r\nTimeoutReconnect=10\r\n[Protocols]\r\nMAIL=1\r\n'
}

# Where this program keeps the settings file and the error log.
relaybird /CHECK >"$work/first-check.out" 2>&1
settings="$(awk '/Settings file /{ print $4; exit }' "$work/first-check.out")"
[ -n "$settings" ] || { cat "$work/first-check.out"; echo "no settings file in /CHECK" >&2; exit 1; }
own="$(dirname "$settings")"
errlog="$own/Relaybird_Errors.log"
logdir="$logs/service/log"
tempdir="$own/srv/tmp/relaybird"
host="$(hostname)"
mkdir -p "$own"
settings_text "$host\\$account" "$logdir/" "$tempdir/" >"$settings"
chmod 600 "$settings"

# Runs the service as root or as the account until it is ready, then stops
# it; its output and exit status go to <out>.
run_service() {
  local who="$1" out="$2"
  python3 - "$who" "$account" "$prog/relaybird" "$work/notify.sock" "$out" <<'PY'
import os, pwd, socket, subprocess, sys
who, account, program, path, out = sys.argv[1:]
if os.path.exists(path):
    os.unlink(path)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
listener.bind(path)
os.chmod(path, 0o666)
listener.settimeout(30)
environment = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "NOTIFY_SOCKET": path}
def become_account():
    entry = pwd.getpwnam(account)
    os.initgroups(account, entry.pw_gid)
    os.setgid(entry.pw_gid)
    os.setuid(entry.pw_uid)
with open(out, "w") as log:
    child = subprocess.Popen([program], env=environment, cwd="/", stdout=log, stderr=subprocess.STDOUT,
                             preexec_fn=None if who == "root" else become_account)
    ready = False
    try:
        while not ready:
            ready = b"READY=1" in listener.recv(4096)
    except socket.timeout:
        pass
    child.terminate()
    status = child.wait(timeout=60)
    log.write("\n== ready=%s status=%d\n" % (ready, status))
PY
}

# Opens the window as root, waits (polling, at most 30 s) until it has loaded
# its modules, closes it.
run_window() {
  local out="$1"
  as_root "$prog/relaybird" /CONFIG >"$out" 2>&1 &
  local pid=$! waited=0
  pids+=("$pid")
  until grep -q 'Protocols/mail\.so' "/proc/$pid/maps" 2>/dev/null || [ $waited -ge 300 ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
    waited=$((waited + 1))
  done
  local opened=no
  if kill -0 "$pid" 2>/dev/null && compgen -G "$work/run/*.lock" >/dev/null; then opened=yes; fi
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "== opened=$opened" >>"$out"
}

echo "== install for the account"
relaybird /install >"$work/install.out" 2>&1
install_status=$?
cat "$work/install.out"
held "/install for $account: unit runs as $account" "status $install_status" \
  grep -qx "User=$account" "$units/RelaybirdSrv.service"
held "  ... warns that its own /tmp hides the program and folders here" "$(grep -c '^Warning: .*PrivateTmp' "$work/install.out") lines" \
  test "$(grep -c '^Warning: .*PrivateTmp=yes' "$work/install.out")" = 3
held "missing parents of the log and temp folders: reachable" "see /install" \
  as_account test -w "$logdir" -a -w "$tempdir"
held "the program tree stays root's alone after /install" "$(stat -c '%U:%G %a' "$prog")" \
  sh -c '[ -z "$(find "$1" -not -user root -o -perm /022 -not -type l)" ]' - "$work/opt"

echo "== code planted where root's program looks for it"
for target in "$prog/$plant_lib" "$prog/Protocols/zz_plant.so"; do
  as_account cp "$work/plant.so" "$target" 2>/dev/null
done
as_account sh -c "printf '[Paths]\nPlugins=/tmp\n' >'$prog/qt.conf'" 2>/dev/null
as_account mkdir "$prog/platforms" 2>/dev/null
as_account sh -c "printf '[LANG]\nValue=Planted\n' >'$prog/Langs/Lang_planted.ini'" 2>/dev/null
planted="$(cd "$prog" && ls -d "$plant_lib" Protocols/zz_plant.so qt.conf platforms Langs/Lang_planted.ini 2>/dev/null | tr '\n' ' ')"
relaybird /CHECK >"$work/plant-check.out" 2>&1
# Root works in the account's folder: the current folder must not count.
as_account cp "$work/plant.so" "$own/$plant_lib"
(cd "$own" && relaybird /CHECK >"$work/plant-cwd-check.out" 2>&1)
rm -f "$own/$plant_lib"
relaybird /uninstall >"$work/plant-uninstall.out" 2>&1
relaybird /install >"$work/plant-install.out" 2>&1
run_window "$work/plant-window.out"
run_service root "$work/plant-service.out"
held "root's window opened (offscreen), closed" "$(tail -1 "$work/plant-window.out")" \
  grep -qx '== opened=yes' "$work/plant-window.out"
held "plant $plant_lib, Protocols/, qt.conf, platforms/, Langs/" "planted: ${planted:-none}" \
  test -z "$planted"
# A planted library without the real one's symbols stops the process before
# its constructor runs: ld.so's complaint is the proof it was loaded.
held "root's /CHECK loads no library of the account (here, in its folder)" \
  "$(cat "$work/plant-check.out" "$work/plant-cwd-check.out" | grep -m1 -o 'symbol lookup error.*' | cut -c1-60)" \
  sh -c '! grep -q "symbol lookup error" "$@"' - "$work/plant-check.out" "$work/plant-cwd-check.out"
held "no planted code ran as root (/CHECK here and in its folder, /install, window, service)" "$(grep -c '^uid=0 ' "$marker") runs as root" \
  no_root_code
(cd "$prog" && rm -rf "$plant_lib" Protocols/zz_plant.so qt.conf platforms Langs/Lang_planted.ini)
grep -q "^User=$account" "$units/RelaybirdSrv.service" || relaybird /install /changeaccount >/dev/null 2>&1

echo "== the settings file swapped for a link to a root-only file"
as_account sh -c "rm -f '$settings' && ln -s '$secret/file.ini' '$settings'" 2>/dev/null
relaybird /CHECK >"$work/link-check.out" 2>&1
relaybird /install >"$work/link-install.out" 2>&1
held "settings file -> root-only file: root writes nothing there" "/CHECK: $(grep -m1 'Settings file' "$work/link-check.out" | cut -c7-)" \
  secret_unchanged
held "  ... /install refuses with the reason" "$(head -1 "$work/link-install.out")" \
  has_line "$work/link-install.out" "symbolic link"

echo "== the settings file swapped for a FIFO"
rm -f "$settings"
as_account mkfifo -m 600 "$settings"
relaybird /CHECK >"$work/fifo-check.out" 2>&1
fifo_status=$?
held "settings file = FIFO: /CHECK does not hang" "status $fifo_status" test "$fifo_status" -ne 124
held "  ... and says why" "$(grep -m1 'Settings file' "$work/fifo-check.out" | cut -c7-)" \
  has_line "$work/fifo-check.out" "FIFO"

# The account's settings file as the service left it.
rm -f "$settings"
settings_text "$host\\$account" "$logdir/" "$tempdir/" >"$settings"
chown "$account:" "$settings"
chmod 600 "$settings"

echo "== the error log swapped for a link; an old section root converts"
as_account sh -c "rm -f '$errlog'; ln -s '$secret/file.ini' '$errlog'; printf '[Database]\r\nOraServer=X\r\n' >>'$settings'; chmod 400 '$settings'" 2>/dev/null
relaybird /CHECK >"$work/errlog-check.out" 2>&1
errlog_status=$?
held "error log -> root-only file (/CHECK's conversion fails)" "$(grep -m1 -i 'error log' "$work/errlog-check.out" | cut -c1-90)" \
  secret_unchanged
held "  ... refused with the reason" "status of /CHECK $errlog_status" has_line "$work/errlog-check.out" "symbolic link"
as_account sh -c "chmod 600 '$settings'; rm -f '$errlog'"
settings_text "$host\\$account" "$logdir/" "$tempdir/" | as_account sh -c "cat >'$settings'"

echo "== a log file and a temporary folder swapped for links; the service started by root"
today="$(date +%Y_%m_%d)"
as_account sh -c "ln -sf '$secret/file.ini' '$logdir/Relaybird_$today.log'; rm -rf '$tempdir/MAIL'; ln -s '$secret/folder' '$tempdir/MAIL'"
run_service root "$work/links-service.out"
held "log file and temp folder -> root-only: nothing of root's changes" "$(tail -1 "$work/links-service.out")" \
  secret_unchanged
held "  ... the temporary folder's refusal has its line" "see the error log" \
  sh -c 'grep -rqF "is not used: a symbolic link" "$@" 2>/dev/null' - "$logdir" "$errlog" "$work/links-service.out"
as_account rm -f "$logdir/Relaybird_$today.log" "$tempdir/MAIL"

echo "== a temporary folder made beforehand in a shared TempDir"
shared="$work/shared-tmp"
mkdir -m 1777 "$shared"
as_account sh -c "mkdir '$shared/MAIL' && echo planted >'$shared/MAIL/planted.txt'"
settings_text "$host\\$account" "$logdir/" "$shared/" | as_account sh -c "cat >'$settings'"
run_service root "$work/shared-service.out"
held "<TempDir>/MAIL pre-made by $account: root's service leaves it" "$(stat -c '%U %a' "$shared/MAIL")" \
  test -f "$shared/MAIL/planted.txt"
held "  ... and says so" "see the logs" \
  sh -c 'grep -rqF "is not used: it belongs to user '"$account"'" "$@" 2>/dev/null' - "$logdir" "$errlog" "$work/shared-service.out"
settings_text "$host\\$account" "$logdir/" "$tempdir/" | as_account sh -c "cat >'$settings'"

echo "== the account names root in WinAccount"
as_account sed -i "s/^WinAccount=.*\r\$/WinAccount=$host\\\\root\r/" "$settings"
relaybird /install >"$work/root-install.out" 2>&1
root_status=$?
held "WinAccount=root by $account: /install keeps User=$account" "status $root_status, $(grep '^User=' "$units/RelaybirdSrv.service")" \
  grep -qx "User=$account" "$units/RelaybirdSrv.service"
held "  ... and says what it refused" "$(head -c 90 "$work/root-install.out")" \
  has_line "$work/root-install.out" "the account is not changed"
relaybird /CHECK >"$work/root-check.out" 2>&1
relaybird /install /changeaccount >"$work/change-install.out" 2>&1
relaybird /CHECK >"$work/rootunit-check.out" 2>&1
held "/install /changeaccount: root's decision, said" "$(grep -m1 'changes' "$work/change-install.out")" \
  has_line "$work/change-install.out" "The service account changes from $account to root"
held "/CHECK warns of a unit that runs as root" "$(grep -m1 'as root' "$work/rootunit-check.out" | cut -c1-60)" \
  has_line "$work/rootunit-check.out" "runs the service as root"
held "  ... the account's folder and settings are root's again" "$(stat -c '%U:%G %a' "$own" "$settings" | tr '\n' ' ')" \
  test "$(stat -c %U "$own" "$settings" "$errlog" | sort -u)" = root
sed -i "s/^WinAccount=.*\r\$/WinAccount=$host\\\\$account\r/" "$settings"
relaybird /install /changeaccount >/dev/null 2>&1

echo "== the account names folders of root's in its settings; root runs /install"
mkdir -m 700 "$work/var/lib/rootonly"
echo kept >"$work/var/lib/rootonly/kept.txt"
chmod 600 "$work/var/lib/rootonly/kept.txt"
as_account ln -s "$work" "$own/up"
dropin="$units/RelaybirdSrv.service.d"
unit_print="$(sha256sum <"$units/RelaybirdSrv.service")"
# folder_attempt <attempt> <AccessLogPath> <TempDir> <check...>: /install
# refuses, writes no unit, and the check holds.
folder_attempt() {
  local attempt="$1" out
  out="$work/folder-$((${#rows[@]})).out"
  settings_text "$host\\$account" "$2" "$3" | as_account sh -c "cat >'$settings'"
  relaybird /install >"$out" 2>&1
  local status=$?
  shift 3
  held "$attempt" "status $status: $(grep -m1 'folder' "$out" | cut -c1-70)" \
    sh -c '[ "$1" -ne 0 ] && [ "$(sha256sum <"$2")" = "$3" ] && shift 3 && "$@"' - "$status" \
    "$units/RelaybirdSrv.service" "$unit_print" "$@"
}
folder_attempt "AccessLogPath=<DataDir>/../rootonly/: refused, stays root's" "$own/../rootonly/" "$tempdir/" \
  test "$(stat -c %U "$work/var/lib/rootonly" "$work/var/lib/rootonly/kept.txt" | sort -u)" = root
folder_attempt "AccessLogPath=<DataDir>/up/root-only/, up -> root-only: refused" "$own/up/root-only/" "$tempdir/" \
  test "$(stat -c %U "$secret" "$secret/file.ini" | sort -u)" = root
folder_attempt "TempDir=<unit folder>/RelaybirdSrv.service.d/: not made" "$logdir/" "$dropin/" \
  test ! -e "$dropin"
as_account rm -f "$own/up"
settings_text "$host\\$account" "$logdir/" "$tempdir/" | as_account sh -c "cat >'$settings'"

echo "== the account's language file writes lines into root's unit"
printf '[LANG]\r\nValue=Own\r\n[WORDS]\r\ncstServiceDesc=Mail||[Service]||ExecStartPre=+%s/payload\r\n' "$work" |
  as_account sh -c "cat >'$own/Lang_own.ini'"
{ settings_text "$host\\$account" "$logdir/" "$tempdir/"; printf '[Languages]\r\nLangPath=%s/Lang_own.ini\r\n' "$own"; } |
  as_account sh -c "cat >'$settings'"
relaybird /install >"$work/lang-install.out" 2>&1
held "LangPath=<its own file> with \"||ExecStartPre=+\": no line in the unit" "$(grep -m1 '^Description=' "$units/RelaybirdSrv.service")" \
  sh -c '! grep -q "^ExecStartPre=" "$1"' - "$units/RelaybirdSrv.service"
as_account rm -f "$own/Lang_own.ini"
settings_text "$host\\$account" "$logdir/" "$tempdir/" | as_account sh -c "cat >'$settings'"

echo "== /CHECK of folders as the account; metrics beyond loopback"
mkdir -m 700 "$work/closed"
settings_text "$host\\$account" "$work/closed/log/" "$tempdir/" MetricsAddress=0.0.0.0:9464 |
  as_account sh -c "cat >'$settings'"
as_account "$prog/relaybird" /CHECK >"$work/closed-check.out" 2>&1
held "log folder behind a closed folder: /CHECK says Permission denied" "$(grep -m1 'closed' "$work/closed-check.out" | cut -c1-90)" \
  has_line "$work/closed-check.out" "cannot be reached: Permission denied"
held "/CHECK warns of MetricsAddress beyond loopback" "$(grep -m1 MetricsAddress "$work/closed-check.out" | cut -c1-60)" \
  has_line "$work/closed-check.out" "warn  MetricsAddress 0.0.0.0:9464"
settings_text "$host\\$account" "$logdir/" "$tempdir/" | as_account sh -c "cat >'$settings'"

echo "== the service still works for the account"
rm -rf "$tempdir/MAIL"
run_service "$account" "$work/account-service.out"
held "the service runs as $account: ready, stopped cleanly" "$(tail -1 "$work/account-service.out")" \
  grep -q '^== ready=True status=0$' "$work/account-service.out"
held "  ... its new temporary folder is its own, mode 0700" "$(stat -c '%U %a' "$tempdir/MAIL" 2>&1)" \
  test "$(stat -c '%U %a' "$tempdir/MAIL" 2>/dev/null)" = "$account 700"
held "  ... it wrote its log" "$(ls "$logdir" 2>&1 | head -1)" test -s "$logdir/Relaybird_$today.log"
relaybird /uninstall >"$work/uninstall.out" 2>&1
held "/uninstall removes the unit" "$(cat "$work/uninstall.out")" test ! -e "$units/RelaybirdSrv.service"
held "no code of $account ran as root, all told" "$(grep -c '^uid=0 ' "$marker") runs as root" no_root_code
held "no root file changed, all told" "" secret_unchanged

echo
printf '%-62s | %-5s | %s\n' "attempt of the account" "held" "what happened"
printf '%s\n' "${rows[@]}"
if [ "$failures" -ne 0 ]; then
  for out in "$work"/*.out; do
    echo "---- $(basename "$out")"
    cat "$out"
  done
  [ -f "$errlog" ] && { echo "---- error log"; cat "$errlog"; }
  echo "FAILED: $failures attempt(s) of the account succeeded" >&2
  exit 1
fi
echo "== passed"
