#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++, page, local service, end to end)
# through CTest inside a private test session, all in a network of its own (see
# scripts/with-private-network.sh). Then, unless told otherwise:
#   - the C++ tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer (asan preset;
#     the page's Vitest and browser suites, the local service's own suite and the format and lint
#     checks run no C++ and ran in the first pass already);
#   - the same C++ tests built with ThreadSanitizer (tsan preset; tests/sanitizers/tsan.supp
#     silences only the uninstrumented GLib, libsecret and libpulse internals);
#   - every fuzz target for 20 s on its corpus (fuzz/run.sh, clang).
# Arguments are handed to the first CTest run; with arguments only that run happens.
# QUORVEL_SANITIZERS=0 skips the sanitizer and fuzz passes, and so does a machine of fewer than 4 cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/test.sh"
preset=${QUORVEL_PRESET:-debug}
cd "$root"
# The packages come over the network, so they are installed before the rest moves into a network
# of its own, where the local service's fixed ports are free whatever runs on this machine.
if [ -z "${QUORVEL_PRIVATE_NETWORK:-}" ]; then
  scripts/deps.sh
  exec scripts/with-private-network.sh "$self" "$@"
fi
scripts/build.sh "$preset"
jobs=$(nproc)
if [ $# -gt 0 ] || [ "${QUORVEL_SANITIZERS:-1}" = 0 ] || [ "$preset" != debug ]; then
  exec scripts/with-test-session.sh ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" "$@"
fi
scripts/with-test-session.sh ctest --test-dir "build/$preset" --output-on-failure -j "$jobs"

# Three more builds (ASan, TSan, clang fuzz) take well over half an hour on fewer than four cores.
if [ "$jobs" -lt 4 ]; then
  echo "test: $jobs cores: the sanitizer and fuzz passes are skipped"
  exit 0
fi

echo "test: C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh asan
# In a subshell, so that these settings stay with this pass.
(
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  # Leaks that fontconfig keeps for the life of the process (the end-to-end tests' message box).
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp}
  skipped='^(web_unit|web_browser.*|devservice_tests)$'
  # The C++ tests, then the end-to-end tests (the whole program with GTK and WebKit), both with
  # leak checks.
  scripts/with-test-session.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" \
    -LE 'format|e2e' -E "$skipped"
  scripts/with-test-session.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" -L e2e
)

echo "test: C++ tests under ThreadSanitizer"
scripts/build.sh tsan
# The preset names the suppressions file and leaves out the tests that run no C++.
scripts/with-test-session.sh ctest --preset tsan -j "$jobs"

echo "test: fuzz targets, 20 s each"
fuzz/run.sh 20s
