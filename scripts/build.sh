#!/usr/bin/env bash
# Configures and builds one preset (default: debug).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-debug}
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
