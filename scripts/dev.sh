#!/usr/bin/env bash
# Page development: the page's development server (a change under web/src shows at once), the
# local service and the development build of the program (preset "dev", which loads the page from
# http://127.0.0.1:5179/), started together and stopped together when the program ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh

log=$(mktemp)
(cd web && exec node node_modules/vite/bin/vite.js) >"$log" 2>&1 &
vite=$!
trap 'kill "$vite" 2>/dev/null || true; rm -f "$log"' EXIT
until curl -s -o /dev/null http://127.0.0.1:5179/; do
  if ! kill -0 "$vite" 2>/dev/null; then
    cat "$log" >&2
    exit 1
  fi
  sleep 0.2
done
echo "dev: page development server on http://127.0.0.1:5179/" >&2
QUORVEL_RUN_PRESET=dev scripts/run.sh "$@"
