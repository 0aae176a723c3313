#!/usr/bin/env bash
# Runs a command beside a systemd-journald of its own, as on a server where
# systemd runs the service: in a private mount namespace the journal's
# folders are empty, so the journald started there owns the socket every
# sd_journal_send of the command reaches, and nothing outside sees it.
# The command finds the journal files under $RELAYBIRD_JOURNAL_DIR.
set -euo pipefail

if [ "${RELAYBIRD_JOURNAL_NAMESPACE:-}" != 1 ]; then
  export RELAYBIRD_JOURNAL_NAMESPACE=1
  # Root in a container may lack the right to a mount namespace of its
  # own; a user namespace then gives one, as it does to everyone else.
  if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
    exec unshare --mount --propagation private "$0" "$@"
  fi
  exec unshare --user --map-root-user --mount --propagation private "$0" "$@"
fi

for dir in /run/systemd /run/log /var/log/journal; do
  if [ -d "$dir" ]; then mount -t tmpfs tmpfs "$dir"; fi
done
mkdir -p /run/systemd/journal /run/log/journal

# Its own remarks (no /dev/kmsg, no audit) are shown only when it fails.
journald_log="$(mktemp)"
# It goes with this script, also when a time-out kills the script.
setpriv --pdeathsig KILL /lib/systemd/systemd-journald 2>"$journald_log" &
journald=$!
trap 'kill "$journald" 2>/dev/null; wait "$journald" 2>/dev/null || true; rm -f "$journald_log"' EXIT
for _ in $(seq 100); do
  [ -S /run/systemd/journal/socket ] && break
  sleep 0.1
done
if [ ! -S /run/systemd/journal/socket ]; then
  echo "systemd-journald did not start" >&2
  cat "$journald_log" >&2
  exit 1
fi

RELAYBIRD_JOURNAL_DIR=/run/log/journal "$@"
