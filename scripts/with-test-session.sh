#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring, so that tests never touch
# the user's own session, keyring or notification daemon.
#   scripts/with-test-session.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${QUORVEL_TEST_SESSION:-}" ]; then
  export QUORVEL_TEST_SESSION=1
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/quorvel-runtime.XXXXXX)}
  chmod 700 "$XDG_RUNTIME_DIR"
  exec dbus-run-session -- "$0" "$@"
fi
# Inside the bus: start the keyring's secret service, unlocked with a throwaway password.
printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
# Wait until the daemon owns its bus name, or the first client would start a second, locked one.
for _ in $(seq 50); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
exec "$@"
