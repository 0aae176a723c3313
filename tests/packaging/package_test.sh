#!/usr/bin/env bash
# Makes the Debian packages from the build tree and checks them for real:
# their contents and dependencies, lintian, the maintainer scripts in a
# private dpkg root, /CHECK of the unpacked program against the test
# database, and the rating of the unit its /install writes.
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
dev="$work/out/relaybird-dev_${version}_all.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"
[ -f "$dev" ] || fail "no $dev: $(ls "$work/out")"

echo "== contents"
# Path, or path -> target for a link.
contents() { dpkg-deb -c "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'; }
contents "$deb" >"$work/deb.list"
contents "$dev" >"$work/dev.list"
for entry in \
  ./opt/relaybird/bin/relaybird \
  ./opt/relaybird/bin/librelaybird_core.so \
  ./opt/relaybird/bin/librelaybird_ui.so \
  ./opt/relaybird/bin/librelaybird_mail_frame.so \
  ./opt/relaybird/bin/Protocols/mail.so \
  ./opt/relaybird/bin/Langs/Lang_en_US.ini \
  "./usr/bin/relaybird -> /opt/relaybird/bin/relaybird" \
  ./usr/share/applications/relaybird.desktop \
  ./usr/share/man/man1/relaybird.1.gz \
  ./usr/share/doc/relaybird/copyright; do
  grep -qxF "$entry" "$work/deb.list" || fail "relaybird lacks $entry"
done
for entry in \
  ./opt/relaybird/include/relaybird/module_abi.h \
  ./opt/relaybird/lib/cmake/Relaybird/RelaybirdConfig.cmake \
  ./opt/relaybird/lib/cmake/Relaybird/RelaybirdTargets.cmake; do
  grep -qxF "$entry" "$work/dev.list" || fail "relaybird-dev lacks $entry"
done
if grep -q '^./opt/relaybird/include/' "$work/deb.list"; then fail "the SDK's headers are in relaybird"; fi
if grep -q '^./opt/relaybird/bin/' "$work/dev.list"; then fail "the program is in relaybird-dev"; fi

echo "== control fields"
depends="$(dpkg-deb -f "$deb" Depends)"
# The executable, the window's toolkit, the data access and the e-mail module.
for library in libc6 libqt6widgets6 libodbc2 libcurl4; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$dev" Depends)" = "relaybird (= $version)" ] || fail "relaybird-dev: $(dpkg-deb -f "$dev" Depends)"
for package in "$deb" "$dev"; do
  [ -n "$(dpkg-deb -f "$package" Maintainer)" ] || fail "no maintainer in $package"
  [ "$(dpkg-deb -f "$package" Description | wc -l)" -gt 2 ] || fail "no long description in $package"
done

echo "== lintian"
lintian --fail-on error,warning "$deb" "$dev" || fail "lintian"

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
sys_dpkg -i "$deb"
printf '[Service]\nTimeoutDelay=0\n' >"$opt/Relaybird.ini"
printf '[LANG]\nValue=Own\n' >"$opt/Langs/Lang_own.ini"
mkdir -p "$opt/Log" && echo line >"$opt/Log/RelaybirdService_2026_12_12.log"
kept="$(cd "$opt" && cat Relaybird.ini Langs/Lang_own.ini Log/RelaybirdService_2026_12_12.log)"
unit="$sys/etc/systemd/system/RelaybirdSrv.service"
printf '[Service]\nExecStart=/opt/relaybird/bin/relaybird\n' >"$unit"
sys_dpkg -i "$deb"
[ "$(cd "$opt" && cat Relaybird.ini Langs/Lang_own.ini Log/RelaybirdService_2026_12_12.log)" = "$kept" ] ||
  fail "an upgrade lost the settings, a language file or a log"
[ -f "$unit" ] || fail "an upgrade removed the unit"
sys_dpkg -r relaybird
[ ! -e "$unit" ] || fail "removal left the unit written by /install"
[ "$(cat "$opt/Relaybird.ini")" = "$(printf '[Service]\nTimeoutDelay=0')" ] || fail "removal lost the settings"
[ ! -e "$opt/relaybird" ] || fail "removal left the program"
sys_dpkg -P relaybird
[ ! -e "$opt/Relaybird.ini" ] && [ ! -e "$opt/Log" ] || fail "purge left the settings or the logs"
[ -f "$opt/Langs/Lang_own.ini" ] || fail "purge removed a language file the administrator added"

echo "== /CHECK of the unpacked program"
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/opt/relaybird/bin"
# Run through a link, as /usr/bin/relaybird runs it.
ln -s "$bin/relaybird" "$work/relaybird"
home="$(odbcinst -q -d | grep -nxF '[PostgreSQL Unicode]' | cut -d: -f1)"
[ -n "$home" ] || fail "no PostgreSQL Unicode driver in $ODBCSYSINI"
password="$(printf '%s\n' ZRPWKLQDVXB7 | "$work/relaybird" /SCRAMBLE)"
cat >"$bin/Relaybird.ini" <<INI
[Service]
AccessLogPath=$work/log
TempDir=$work/temp
[Connection]
Item_0=$((home - 1))#KOBALTIX#kobaltix5#$password#kobaltix5
[Protocols]
MAIL=1
INI
chmod 600 "$bin/Relaybird.ini"
status=0
RELAYBIRD_UNIT_DIR="$work/units" "$work/relaybird" /CHECK >"$work/check.out" 2>&1 || status=$?
cat "$work/check.out"
[ "$status" -eq 0 ] || fail "/CHECK exited with $status"
grep -qxF "ok    Settings file $bin/Relaybird.ini read" "$work/check.out" || fail "settings file not found beside the program"
grep -qE "^ok    Module .* \(MAIL\), $bin/Protocols/mail\.so: " "$work/check.out" || fail "the e-mail module"
grep -qE "^ok    Connection \[#0\] KOBALTIX " "$work/check.out" || fail "the connection"

echo "== the unit /install writes"
RELAYBIRD_UNIT_DIR="$work/units" "$work/relaybird" /install >"$work/install.out" 2>&1 ||
  { cat "$work/install.out"; fail "/install"; }
# How much of the system the service could reach, by systemd's own measure.
systemd-analyze security --offline=yes "$work/units/RelaybirdSrv.service" | grep 'Overall exposure level' ||
  fail "systemd-analyze does not rate the unit"
echo "== passed"
