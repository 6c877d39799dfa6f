#!/bin/sh
# Runs a test program on its own session bus with its own unlocked keyring in a throwaway folder,
# so that a test may lock the keyring without disturbing any other test.
set -eu
if [ -z "${QUORVEL_PRIVATE_KEYRING:-}" ]; then
  dir=$(mktemp -d /tmp/quorvel-keyring.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
  mkdir -m 700 "$dir/run" "$dir/data"
  QUORVEL_PRIVATE_KEYRING=1 XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" \
    dbus-run-session -- "$0" "$@"
  exit
fi
printf test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
# The daemon claims its bus name after it forks; a client that came first would start a second one.
for _ in $(seq 50); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
exec "$@"
