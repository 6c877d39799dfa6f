#!/usr/bin/env bash
# Soak: runs the real program signed in as demo against the local service's live simulation for
# MINUTES minutes (default 10) while each fault knob of the service is injected in turn, and checks
# that the product recovers from each. Prints a line per fault and a summary line:
#   soak: F faults, R recovered, refused=N, rss_start=A MB, rss_end=B MB
# (RSS of the program with its web and network processes, from the first minute on.)
# It uses the service's fixed ports, so it runs in a network of its own like the tests
# (scripts/with-private-network.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/soak.sh"
cd "$root"
minutes="${1:-10}"
if [ -z "${QUORVEL_TEST_SESSION:-}" ]; then
  # Its own network, session bus and keyring, like the tests.
  scripts/build.sh debug >&2
  exec scripts/with-private-network.sh scripts/with-test-session.sh "$self" "$minutes"
fi
export QUORVEL_APP="$root/build/debug/src/main/quorvel"
export QUORVEL_E2E_ARTIFACTS="$root/build/debug/soak-artifacts"
exec node scripts/soak.mjs "$minutes"
