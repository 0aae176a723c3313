#!/usr/bin/env bash
# The maintainer script against the service's account, which owns its folder
# and may swap its settings file for a link to a root-only file the moment
# root has edited it. A sed in front of the real one does the swap, as a
# racing account would; root's file must keep its owner. Then the folders of
# a unit that runs as root. Needs root.
# Usage: postinst_race_test.sh <postinst>
set -uo pipefail
postinst="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root: root runs the maintainer scripts" >&2
  [ "${RELAYBIRD_REQUIRE_PEERS:-}" = 1 ] && exit 1
  exit 77
fi
account=daemon
work="$(mktemp -d /tmp/rbpostinst.XXXXXX)"
trap 'rm -rf "$work"' EXIT
sys="$work/sys"
data="$sys/var/lib/relaybird"
mkdir -p "$sys/opt/relaybird/bin" "$data" "$sys/var/log/relaybird" "$work/shim" "$work/secret"
echo secret >"$work/secret/file"
chmod 600 "$work/secret/file"
# Settings the account keeps in its folder, still naming the program's folder.
printf '[Service]\r\nTempDir=/opt/relaybird/bin/Temp/\r\n' >"$data/Relaybird.ini"
chown "$account": "$data" "$data/Relaybird.ini"
cat >"$work/shim/sed" <<EOF
#!/bin/sh
/bin/sed "\$@"
status=\$?
for word in "\$@"; do last="\$word"; done
if [ "\$last" = "$data/Relaybird.ini" ]; then rm -f "\$last"; ln -s "$work/secret/file" "\$last"; fi
exit \$status
EOF
chmod 755 "$work/shim/sed"
PATH="$work/shim:$PATH" DPKG_ROOT="$sys" sh "$postinst" configure 0.9 >"$work/postinst.out" 2>&1 ||
  { cat "$work/postinst.out"; echo "FAILED: postinst failed" >&2; exit 1; }
owner="$(stat -c %U "$work/secret/file")"
if [ "$owner" != root ]; then
  echo "FAILED: the account's link led root to give it a root-only file (now $owner's)" >&2
  exit 1
fi

# A unit that runs as root: the folders become root's, which passes no other
# account's folder without capabilities.
mkdir -p "$sys/etc/systemd/system"
printf '[Service]\nExecStart=/opt/relaybird/bin/relaybird\n' >"$sys/etc/systemd/system/RelaybirdSrv.service"
DPKG_ROOT="$sys" sh "$postinst" configure 0.9 >"$work/postinst.out" 2>&1 ||
  { cat "$work/postinst.out"; echo "FAILED: postinst failed" >&2; exit 1; }
owners="$(stat -c %U "$data" "$sys/var/log/relaybird" | sort -u)"
if [ "$owners" != root ]; then
  echo "FAILED: the unit runs as root, its folders belong to $owners" >&2
  exit 1
fi
echo "== passed"
