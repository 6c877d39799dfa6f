#!/usr/bin/env bash
# Runs the program against the local service. Starts an Xvfb screen when there is no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
scripts/build.sh debug
app="$root/build/debug/src/main/quorvel"
if [ ! -x "$app" ]; then
  echo "run: the desktop program is not built yet ($app)" >&2
  exit 1
fi
exec "$app" "$@"
