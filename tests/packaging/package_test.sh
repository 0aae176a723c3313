#!/usr/bin/env bash
# Makes the Debian packages from the build tree and checks them for real:
# their contents and dependencies, lintian, the maintainer scripts in a
# private dpkg root, a server's program without the window's toolkit (what
# its files link, /CHECK against the test database, a window role), the
# window added, and the rating of the unit /install writes.
# Usage: package_test.sh <build dir> <version>
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if [ -z "${ODBCSYSINI:-}" ]; then
  echo "ODBCSYSINI is not set: run scripts/postgres.sh start <build dir> first" >&2
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
fi

echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/out/relaybird_${version}_amd64.deb"
window="$work/out/relaybird-window_${version}_amd64.deb"
dev="$work/out/relaybird-dev_${version}_all.deb"
for package in "$deb" "$window" "$dev"; do
  [ -f "$package" ] || fail "no $package: $(ls "$work/out")"
done

echo "== contents"
# Path, or path -> target for a link.
contents() { dpkg-deb -c "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'; }
contents "$deb" >"$work/deb.list"
contents "$window" >"$work/window.list"
contents "$dev" >"$work/dev.list"
for entry in \
  ./opt/relaybird/bin/relaybird \
  ./opt/relaybird/bin/librelaybird_core.so \
  ./opt/relaybird/bin/Protocols/mail.so \
  ./opt/relaybird/bin/Langs/Lang_en_US.ini \
  ./opt/relaybird/bin/Relaybird.paths \
  "./usr/bin/relaybird -> /opt/relaybird/bin/relaybird" \
  ./usr/share/man/man1/relaybird.1.gz \
  ./usr/share/doc/relaybird/copyright; do
  grep -qxF "$entry" "$work/deb.list" || fail "relaybird lacks $entry"
done
window_files=(
  ./opt/relaybird/bin/librelaybird_window.so
  ./opt/relaybird/bin/librelaybird_ui.so
  ./opt/relaybird/bin/librelaybird_mail_frame.so
  ./usr/share/applications/relaybird.desktop)
for entry in "${window_files[@]}" ./usr/share/doc/relaybird-window/copyright; do
  grep -qxF "$entry" "$work/window.list" || fail "relaybird-window lacks $entry"
done
for entry in "${window_files[@]}"; do
  if grep -qxF "$entry" "$work/deb.list"; then fail "the window's $entry is in relaybird"; fi
done
if grep -q '^./opt/relaybird/bin/relaybird$\|librelaybird_core\|Protocols/' "$work/window.list"; then
  fail "the service's files are in relaybird-window: $(cat "$work/window.list")"
fi
for entry in \
  ./opt/relaybird/include/relaybird/module_abi.h \
  ./opt/relaybird/lib/cmake/Relaybird/RelaybirdConfig.cmake \
  ./opt/relaybird/lib/cmake/Relaybird/RelaybirdTargets.cmake; do
  grep -qxF "$entry" "$work/dev.list" || fail "relaybird-dev lacks $entry"
done
if grep -q '^./opt/relaybird/include/' "$work/deb.list"; then fail "the SDK's headers are in relaybird"; fi
if grep -q '^./opt/relaybird/bin/' "$work/dev.list"; then fail "the program is in relaybird-dev"; fi

echo "== control fields"
# A library of a display, a toolkit or a graphics stack, by package or file name.
gui='(libqt|qt6-|qt5-|libgtk|libgdk|libx11|libxcb|libgl[1xu]|libglvnd|libegl|libgbm|libwayland|libdrm|mesa|libvulkan|libfontconfig|libfreetype|libxkbcommon)'
depends="$(dpkg-deb -f "$deb" Depends)"
# The executable, the data access, the e-mail module and the making of the
# service's account.
for library in libc6 libodbc2 libcurl4 adduser; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
if grep -qiE "(^|[ ,|])$gui" <<<"$depends"; then fail "relaybird depends on a GUI library: $depends"; fi
[ "$(dpkg-deb -f "$deb" Suggests)" = relaybird-window ] || fail "relaybird suggests: $(dpkg-deb -f "$deb" Suggests)"
window_depends="$(dpkg-deb -f "$window" Depends)"
for library in "relaybird (= $version)" libqt6widgets6; do
  grep -qF "$library" <<<"$window_depends" || fail "relaybird-window's Depends lack $library: $window_depends"
done
[ "$(dpkg-deb -f "$dev" Depends)" = "relaybird (= $version)" ] || fail "relaybird-dev: $(dpkg-deb -f "$dev" Depends)"
for package in "$deb" "$window" "$dev"; do
  [ -n "$(dpkg-deb -f "$package" Maintainer)" ] || fail "no maintainer in $package"
  [ "$(dpkg-deb -f "$package" Description | wc -l)" -gt 2 ] || fail "no long description in $package"
done

echo "== lintian"
lintian --fail-on error,warning "$deb" "$window" "$dev" || fail "lintian"

echo "== maintainer scripts"
# A dpkg root of its own; the scripts run outside it and reach it through
# DPKG_ROOT.
sys="$work/sys"
mkdir -p "$sys/var/lib/dpkg/info" "$sys/var/lib/dpkg/updates" "$sys/etc/systemd/system"
touch "$sys/var/lib/dpkg/status"
sys_dpkg() {
  dpkg --root="$sys" --force-script-chrootless --force-not-root --force-depends \
    --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $*"; }
}
opt="$sys/opt/relaybird/bin"
data="$sys/var/lib/relaybird"
logs="$sys/var/log/relaybird"
sys_dpkg -i "$deb"
[ -d "$data" ] && [ -d "$logs" ] || fail "no folders for the service's account"
# What an older version kept beside the program, in a folder an older
# /install gave the service's group.
printf '[Service]\r\nAccessLogPath=/opt/relaybird/bin/Log/\r\nTempDir=/opt/relaybird/bin/Temp/\r\nTimeoutDelay=0\r\n' \
  >"$opt/Relaybird.ini"
printf '[LANG]\nValue=Own\n' >"$opt/Langs/Lang_own.ini"
mkdir -p "$opt/Log" && echo line >"$opt/Log/RelaybirdService_2026_12_12.log"
if [ "$(id -u)" -eq 0 ]; then chgrp daemon "$opt"; fi
chmod 1775 "$opt"
unit="$sys/etc/systemd/system/RelaybirdSrv.service"
printf '[Service]\nExecStart=/opt/relaybird/bin/relaybird\n' >"$unit"
sys_dpkg -i "$deb"
[ "$(stat -c %a "$opt")" = 755 ] || fail "an upgrade left the program's folder open: $(stat -c %a "$opt")"
if [ "$(id -u)" -eq 0 ]; then [ "$(stat -c %G "$opt")" = root ] || fail "an upgrade left the folder to $(stat -c %G "$opt")"; fi
[ "$(cat "$data/Relaybird.ini")" = "$(printf '[Service]\r\nAccessLogPath=/var/log/relaybird/\r\nTempDir=/var/lib/relaybird/Temp/\r\nTimeoutDelay=0\r')" ] ||
  fail "an upgrade did not move the settings to $data: $(cat -A "$data/Relaybird.ini" 2>&1)"
[ "$(cat "$logs/RelaybirdService_2026_12_12.log")" = line ] || fail "an upgrade lost a log"
[ ! -e "$opt/Relaybird.ini" ] && [ ! -e "$opt/Log" ] || fail "an upgrade left the service's files in the program's folder"
[ "$(cat "$opt/Langs/Lang_own.ini")" = "$(printf '[LANG]\nValue=Own')" ] || fail "an upgrade lost a language file"
[ -f "$unit" ] || fail "an upgrade removed the unit"
# The window comes and goes beside the program.
sys_dpkg -i "$window"
[ -f "$opt/librelaybird_window.so" ] || fail "relaybird-window installed no window"
sys_dpkg -r relaybird-window
[ ! -e "$opt/librelaybird_window.so" ] && [ -f "$opt/relaybird" ] || fail "removing the window: $(ls "$opt")"
sys_dpkg -r relaybird
[ ! -e "$unit" ] || fail "removal left the unit written by /install"
[ -f "$data/Relaybird.ini" ] || fail "removal lost the settings"
[ ! -e "$opt/relaybird" ] || fail "removal left the program"
sys_dpkg -P relaybird
[ ! -e "$data" ] && [ ! -e "$logs" ] || fail "purge left the settings or the logs"
[ -f "$opt/Langs/Lang_own.ini" ] || fail "purge removed a language file the administrator added"

echo "== the server's program, without the window"
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/opt/relaybird/bin"
# Every library that the server's files load, found, and none of a display.
while IFS= read -r file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  libraries="$(ldd "$file")" || fail "ldd $file: $libraries"
  if grep -q 'not found' <<<"$libraries"; then fail "$file needs what relaybird does not bring: $libraries"; fi
  if grep -qiE "^[[:space:]]*$gui" <<<"$libraries"; then fail "$file loads a GUI library: $libraries"; fi
done < <(find "$root" -type f)
# A window role names the package that brings the window.
status=0
XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen "$bin/relaybird" /CONFIG >"$work/config.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "/CONFIG without the window succeeded: $(cat "$work/config.out")"
grep -q "relaybird-window" "$work/config.out" || fail "/CONFIG without the window: $(cat "$work/config.out")"

echo "== /CHECK of the unpacked program"
# The account's folders of the package, here of the test's own.
own="$work/data"
mkdir -p "$own"
printf '[Paths]\nDataDir=%s\nLogDir=%s\n' "$own" "$work/log" >"$bin/Relaybird.paths"
# Run through a link, as /usr/bin/relaybird runs it.
ln -s "$bin/relaybird" "$work/relaybird"
home="$(odbcinst -q -d | grep -nxF '[PostgreSQL Unicode]' | cut -d: -f1)"
[ -n "$home" ] || fail "no PostgreSQL Unicode driver in $ODBCSYSINI"
password="$(printf '%s\n' ZRPWKLQDVXB7 | "$work/relaybird" /SCRAMBLE)"
# A relay for the e-mail module's own check: "everything works" needs one
# that answers.
smtp_port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
/usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" >"$work/smtp.log" 2>&1 &
smtp_pid=$!
trap 'kill "$smtp_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$smtp_port") 2>/dev/null && break
  sleep 0.1
done
cat >"$own/Relaybird.ini" <<INI
[Service]
AccessLogPath=$work/log
TempDir=$work/temp
[Connection]
Item_0=$((home - 1))#KOBALTIX#kobaltix5#$password#kobaltix5
[Protocols]
MAIL=1
[MAIL]
SmtpHost=127.0.0.1
SmtpPort=$smtp_port
SenderAddress=notices@relaybird.example
ResultStatement=select 1
INI
chmod 600 "$own/Relaybird.ini"
status=0
RELAYBIRD_UNIT_DIR="$work/units" "$work/relaybird" /CHECK >"$work/check.out" 2>&1 || status=$?
cat "$work/check.out"
[ "$status" -eq 0 ] || fail "/CHECK exited with $status"
grep -qxF "ok    Settings file $own/Relaybird.ini read" "$work/check.out" || fail "settings file not found in DataDir"
grep -qE "^ok    Module .* \(MAIL\), $bin/Protocols/mail\.so: " "$work/check.out" || fail "the e-mail module"
grep -qE "^ok    Connection \[#0\] KOBALTIX " "$work/check.out" || fail "the connection"
grep -qxF "ok    Module service MAIL: Relay 127.0.0.1:$smtp_port answers" "$work/check.out" || fail "the relay"

echo "== the window added"
dpkg-deb -x "$window" "$root"
# Another window holds the instance lock: the window's library loads, and
# the role ends at once.
lock="$work/F754FF24-7750-4717-9F25-1BA783B57C43.lock"
status=0
XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen flock "$lock" "$work/relaybird" /CONFIG >"$work/config.out" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "/CONFIG with the window: status $status, $(cat "$work/config.out")"

echo "== the unit /install writes"
RELAYBIRD_UNIT_DIR="$work/units" "$work/relaybird" /install >"$work/install.out" 2>&1 ||
  { cat "$work/install.out"; fail "/install"; }
# How much of the system the service could reach, by systemd's own measure.
systemd-analyze security --offline=yes "$work/units/RelaybirdSrv.service" | grep 'Overall exposure level' ||
  fail "systemd-analyze does not rate the unit"
echo "== passed"
