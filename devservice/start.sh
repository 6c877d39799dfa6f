#!/usr/bin/env bash
# Starts the local account and market service (see devservice/README.md for the options).
# Creates the local CA and the server certificate on first use, then runs the service in the
# foreground; it prints "devservice ready {...}" once the three ports listen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cert_dir="$root/.cache/devservice-ca"
for ((i = 1; i <= $#; i++)); do
  if [ "${!i}" = "--cert-dir" ]; then j=$((i + 1)); cert_dir="${!j}"; fi
done
if [ ! -f "$here/node_modules/tsx/dist/esm/index.mjs" ]; then
  echo "devservice: npm packages missing; run scripts/deps.sh (or npm ci in devservice/)" >&2
  exit 2
fi
"$root/scripts/make-dev-ca.sh" "$cert_dir" >&2
exec node --import "$here/node_modules/tsx/dist/esm/index.mjs" "$here/src/main.ts" "$@"
