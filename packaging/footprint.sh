#!/usr/bin/env bash
# What installing a package costs on a clean Debian 12: the packages apt adds,
# what it downloads and the disk they take: as apt installs by default
# (Recommends included), with --no-install-recommends, and so with the
# certificate authorities (ca-certificates, a Recommends of libcurl4) that a
# relay's TLS certificate is checked against. Each install
# goes into a fresh copy of a minimal bookworm root made by debootstrap, kept
# in the work folder for the next run.
# Needs root and the Debian archive; takes a few minutes. Not a test.
# Usage: packaging/footprint.sh <package .deb> [work folder]
set -euo pipefail
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <package .deb> [work folder, default /var/tmp/relaybird-footprint]" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "$0: debootstrap and systemd-nspawn need root" >&2; exit 1; }
deb="$(realpath "$1")"
name="$(basename "$deb")"
work="${2:-/var/tmp/relaybird-footprint}"
mirror="${RELAYBIRD_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
security="${RELAYBIRD_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}"
base="$work/bookworm"
root="$work/root"
mkdir -p "$work"

# systemd-nspawn 252 outside a systemd-run machine warns at every exit that
# it keeps its propagation folder: only that line is dropped.
in_root() {
  systemd-nspawn -q -D "$root" --pipe -M relaybird-footprint --register=no --keep-unit \
    -E DEBIAN_FRONTEND=noninteractive -- "$@" 2> >(grep -v '^Attempted to remove disk file system under' >&2)
}

if [ ! -f "$base/.made" ]; then
  echo "== debootstrap --variant=minbase bookworm $base"
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
  # The sources of an installed system.
  cat >"$base/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
  touch "$base/.made"
fi

installed() { in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
disk() { du -sx --block-size=1 "$root" | cut -f1; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1000000 }'; }

# measure <label> [apt-get options]
measure() {
  local label="$1"
  shift
  local log="$work/$label"
  rm -rf "$root"
  cp -a "$base" "$root"
  rm -f "$root/.made"
  in_root apt-get update -q >"$log.update" 2>&1 || { cat "$log.update"; exit 1; }
  # debootstrap leaves its own downloads in the cache.
  in_root apt-get clean
  installed >"$log.before"
  local disk_before
  disk_before="$(disk)"
  # Not /tmp: the container has a /tmp of its own.
  cp "$deb" "$root/srv/"
  in_root apt-get install -y "$@" "/srv/$name" >"$log.install" 2>&1 ||
    { tail -n 30 "$log.install"; exit 1; }
  local download
  download="$(find "$root/var/cache/apt/archives" -name '*.deb' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')"
  rm -f "$root/srv/$name"
  in_root apt-get clean
  installed >"$log.after"
  local disk_after
  disk_after="$(disk)"
  comm -13 "$log.before" "$log.after" >"$log.added"
  local gui
  gui="$(grep -E '^(libqt|qt[56]|libgtk|libgl1|libglx|libglapi|libglvnd|libegl|libgbm|libx11|libxcb|libwayland|mesa|libllvm|libdrm|libvulkan|libfontconfig|libfreetype)' \
    "$log.added" | tr '\n' ' ' || true)"
  echo
  echo "apt-get install ${*:+$* }./$name on a minimal bookworm:"
  echo "  packages added:  $(wc -l <"$log.added") (the package itself included: $log.added)"
  echo "  download:        $(mb "$download") ($(grep -m1 '^Need to get' "$log.install" || echo 'apt: nothing to get'))"
  echo "  disk:            $(mb $((disk_after - disk_before))) by du ($(grep -m1 '^After this operation' "$log.install" || echo 'apt: no figure'))"
  echo "  GUI libraries:   ${gui:-none}"
  # The program runs there, and its window role names what it lacks.
  echo "  relaybird:       $(in_root relaybird --version)"
  echo "  /CONFIG:         $(in_root sh -c 'QT_QPA_PLATFORM=offscreen relaybird /CONFIG 2>&1; echo "(exit status $?)"')"
}

measure default
measure no-recommends --no-install-recommends
measure no-recommends-ca --no-install-recommends ca-certificates
rm -rf "$root"
