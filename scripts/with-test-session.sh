#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring of its own, so that tests
# (and the headless demo) never touch the user's own session bus, keyring or notification daemon.
#   scripts/with-test-session.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${QUORVEL_TEST_SESSION:-}" ]; then
  export QUORVEL_TEST_SESSION=1
  runtime=$(mktemp -d /tmp/quorvel-runtime.XXXXXX)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$runtime"
  exit "$status"
fi
# Inside the bus: start the secret service with a keyring that lives only in this session's
# runtime folder, unlocked with a random password nobody keeps.
keyring_home="$XDG_RUNTIME_DIR/keyring-data"
mkdir -p -m 700 "$keyring_home"
head -c 24 /dev/urandom | base64 |
  XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
  true
# Wait until the daemon owns its bus name, or the first client would start a second, locked one.
for _ in $(seq 50); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
exec "$@"
