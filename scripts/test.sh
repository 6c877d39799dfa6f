#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++, page, local service, end to end)
# through CTest inside a private test session.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${QUORVEL_PRESET:-debug}
cd "$root"
scripts/deps.sh
scripts/build.sh "$preset"
jobs=$(nproc)
exec scripts/with-test-session.sh ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" "$@"
