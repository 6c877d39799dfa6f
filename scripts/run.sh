#!/usr/bin/env bash
# Runs the program against the local service. Without a display it starts a private Xvfb screen
# with the openbox window manager (connect a VNC viewer or take screenshots with `import`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/run.sh"
cd "$root"
# QUORVEL_RUN_PRESET picks another build of the program (scripts/dev.sh runs the "dev" preset).
preset=${QUORVEL_RUN_PRESET:-debug}
scripts/deps.sh
scripts/build.sh "$preset"
app="$root/build/$preset/src/main/quorvel"
if [ ! -x "$app" ]; then
  echo "run: the desktop program is not built yet ($app)" >&2
  exit 1
fi

started=()
started_dirs=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for dir in "${started_dirs[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop: a private one for this run. Its screen, session bus, keyring, notification daemon
  # and sound server exist only while the program runs, and so does the program's data folder
  # (a remembered sign-in lasts for this run only).
  if [ -z "${QUORVEL_TEST_SESSION:-}" ]; then
    exec scripts/with-test-session.sh "$self" "$@"
  fi
  demo="$XDG_RUNTIME_DIR/demo"
  mkdir -p -m 700 "$demo/data" "$demo/pulse"
  export XDG_DATA_HOME="$demo/data"

  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" &
  started+=($!)
  until [ -s "$display_file" ]; do sleep 0.1; done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  openbox --sm-disable &
  started+=($!)
  dunst >/dev/null 2>&1 &
  started+=($!)
  PULSE_RUNTIME_PATH="$demo/pulse" PULSE_STATE_PATH="$demo/pulse" HOME="$demo" \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=false \
    -L module-null-sink -L "module-native-protocol-unix auth-anonymous=1 socket=$demo/pulse/native" \
    >/dev/null 2>&1 &
  started+=($!)
  export PULSE_SERVER="unix:$demo/pulse/native"
  echo "run: started Xvfb on $DISPLAY with openbox, a notification daemon and a null sound sink" >&2
fi

# The local service, unless one already answers on its port.
local_ca="$root/.cache/devservice-ca/ca.pem"
if [ -x devservice/start.sh ] && ! curl -s -o /dev/null http://127.0.0.1:47846/; then
  log=$(mktemp)
  devservice/start.sh >"$log" 2>&1 &
  service=$!
  started+=($service)
  until grep -q '^devservice ready' "$log"; do
    if ! kill -0 "$service" 2>/dev/null; then
      cat "$log" >&2
      exit 1
    fi
    sleep 0.2
  done
  echo "run: local service ready (demo account: demo / quorvel-demo)" >&2

  # The program must trust the service started here whatever SSL_CERT_FILE holds: for this run it
  # gets a bundle of the trust it had (that file, else the system store) plus the local CA.
  # Verification stays on; SSL_CERT_DIR, when set, is still honoured beside the bundle.
  base="${SSL_CERT_FILE:-$(openssl version -d | sed -E 's/^OPENSSLDIR: "(.*)"$/\1/')/cert.pem}"
  trust_dir=$(mktemp -d)
  started_dirs+=("$trust_dir")
  if [ -r "$base" ]; then cat "$base" >"$trust_dir/bundle.pem" && echo >>"$trust_dir/bundle.pem"; fi
  cat "$local_ca" >>"$trust_dir/bundle.pem"
  export SSL_CERT_FILE="$trust_dir/bundle.pem"
fi

export SSL_CERT_FILE="${SSL_CERT_FILE:-$local_ca}"
"$app" "$@"
