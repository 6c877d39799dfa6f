#!/usr/bin/env bash
# Runs every benchmark in one go and prints each figure on its own line as `name: value unit`
# (progress and notes go to standard error). Builds the `bench` preset: a release build that
# targets the local service. Runs in a network of its own (scripts/with-private-network.sh; the
# local service uses fixed loopback ports), with a private session bus, keyring and X screen.
#   bench/run.sh
# Nothing here asserts anything; correctness stays with the tests. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/bench/run.sh"
cd "$root"

if [ -z "${QUORVEL_TEST_SESSION:-}" ]; then
  exec scripts/with-private-network.sh scripts/with-test-session.sh "$self" "$@"
fi

note() { echo "bench: $*" >&2; }
runs=${QUORVEL_BENCH_RUNS:-5}

note "building the bench preset (release, local service)"
cmake --preset bench >/dev/null
cmake --build --preset bench --target quorvel market_reply_bench push_protocol_bench \
  window_visible first_touch >&2
build="$root/build/bench"
app="$build/src/main/quorvel"
probe="$build/bench/startup/window_visible"
minibrowser=$(dpkg -L libwebkit2gtk-4.1-0 2>/dev/null | grep '/MiniBrowser$' | head -n1 || true)

started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# --- what fresh memory costs on this machine, for reading the figures below ---
"$build/bench/machine/first_touch"

# --- native reply decoding ---
"$build/bench/market/market_reply_bench"

# --- a private X screen with a window manager, a data folder and the local service ---
work=$(mktemp -d /tmp/quorvel-bench.XXXXXX)
started_x=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$started_x" &
started+=($!)
until [ -s "$started_x" ]; do sleep 0.1; done
export DISPLAY=":$(head -n1 "$started_x")"
openbox --sm-disable &
started+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done

service_log="$work/service.log"
devservice/start.sh >"$service_log" 2>&1 &
started+=($!)
until grep -q '^devservice ready' "$service_log"; do sleep 0.2; done
export SSL_CERT_FILE="$root/.cache/devservice-ca/ca.pem"

# The resident memory of a process and all its descendants (the web and network processes), MB.
tree_rss_mb() {
  local pids=("$1") all=() next
  while [ ${#pids[@]} -gt 0 ]; do
    all+=("${pids[@]}")
    next=()
    for pid in "${pids[@]}"; do
      next+=($(ps -o pid= --ppid "$pid" 2>/dev/null || true))
    done
    pids=("${next[@]}")
  done
  local kb=0
  for pid in "${all[@]}"; do
    kb=$((kb + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo $((kb / 1024))
}

stop_tree() {
  local pid=$1
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Start-up and memory of one program, `runs` times: window-visible ms and RSS after it settled.
measure() {
  local label=$1
  shift
  local times=() rss=()
  for i in $(seq "$runs"); do
    rm -rf "$work/data" && mkdir -p "$work/data"
    local out
    if ! out=$(XDG_DATA_HOME="$work/data" "$probe" "$@"); then
      note "$label: no window"
      return 0
    fi
    local ms=${out% *} pid=${out#* }
    sleep "${QUORVEL_BENCH_SETTLE_S:-8}"
    times+=("$ms")
    rss+=("$(tree_rss_mb "$pid")")
    stop_tree "$pid"
  done
  printf '%s\n' "${times[@]}" | median >"$work/$label.start"
  printf '%s\n' "${rss[@]}" | median >"$work/$label.rss"
}

note "start-up and memory: the program at its sign-in screen ($runs runs)"
measure program "$app"
if [ -n "$minibrowser" ]; then
  note "start-up and memory: a bare WebKitGTK window ($runs runs)"
  measure bare "$minibrowser" about:blank
else
  note "no MiniBrowser (libwebkit2gtk-4.1-0): bare window skipped"
fi
[ -f "$work/program.start" ] && echo "start_ms: $(cat "$work/program.start") ms"
[ -f "$work/bare.start" ] && echo "start_bare_ms: $(cat "$work/bare.start") ms"
[ -f "$work/program.rss" ] && echo "rss_signin_mb: $(cat "$work/program.rss") MB"
[ -f "$work/bare.rss" ] && echo "rss_bare_mb: $(cat "$work/bare.rss") MB"

# --- memory with a board of 20,000 x 40, grown through increments (a screen and service of its own) ---
note "memory with a board of 20,000 matches x 40 lines"
bench/startup/board_memory.sh "$app" "$probe" || note "big board: no figure"

# --- the page's figures ---
if (cd web && npm run 2>/dev/null | grep -q '^  bench:figures$'); then
  (cd web && npm run --silent bench:figures)
  # The same figures in the page's own script engine (JavaScriptCore), named jsc_*.
  if command -v jsc >/dev/null; then
    (cd web && npm run --silent bench:figures:jsc)
  else
    note "no jsc command (libjavascriptcoregtk-4.0-bin): the page engine's figures skipped"
  fi
else
  note "web has no bench:figures script yet: page figures skipped"
fi

# --- push end to end: the program beside the anchor client, publications at several rates ---
note "push end to end (the program and the centrifuge anchor)"
QUORVEL_APP="$app" node bench/push/push.mjs || note "push bench failed"

rm -rf "$work"
