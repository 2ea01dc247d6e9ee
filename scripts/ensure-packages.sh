#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet.
# When another process holds the package manager's locks (an unattended
# upgrade, a second script), it waits for them, up to
# QUENLITE_APT_LOCK_SECONDS (default 600), instead of failing at once.
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
wait_seconds=${QUENLITE_APT_LOCK_SECONDS:-600}
# DPkg::Lock::Timeout makes apt wait for the dpkg lock; apt-get update
# takes the lists lock, which it does not wait for, so a failed attempt
# is repeated while some process still holds a lock.
apt_get() {
  local deadline=$((SECONDS + wait_seconds)) log
  log=$(mktemp)
  while true; do
    if $sudo apt-get -o DPkg::Lock::Timeout="$wait_seconds" "$@" 2>"$log"; then
      rm -f "$log"
      return 0
    fi
    if ! grep -q "Could not get lock\|Unable to lock\|is held by process" "$log" || [ $SECONDS -ge $deadline ]; then
      cat "$log" >&2
      rm -f "$log"
      return 100
    fi
    echo "waiting for another package manager to finish" >&2
    sleep 5
  done
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
