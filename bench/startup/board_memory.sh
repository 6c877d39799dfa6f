#!/usr/bin/env bash
# The resident memory of a program (its UI, web and network processes) once its page holds a board
# of 20,000 matches of 40 lines on four platforms, in MB, printed as `rss_board_20000x40_mb: N MB`.
#   bench/startup/board_memory.sh PROGRAM WINDOW_VISIBLE_PROBE
# Such a board (about 200 MB as one reply) is ten times the 20 MiB a reply may carry, so the local
# service grows it the way a service has to deliver it: a first reply of 1,000 matches, then an
# increment of 1,000 more for each read of a page that holds the whole board (devservice option
# --grow-board). The program starts as a user starts it; the sign-in form is filled in through
# the keyboard (xdotool); the page's own board records in the diagnostics log ("match_count",
# "directory_loaded") tell when its board holds every match and its directory every row. Runs in
# a network namespace with a session bus, X screen and local service of its own, so it can run
# beside anything else. Asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
self="$root/bench/startup/board_memory.sh"
cd "$root"

# A network of its own even inside bench/run.sh's, whose local service holds the fixed ports.
if [ -z "${QUORVEL_BOARD_NETNS:-}" ]; then
  export QUORVEL_BOARD_NETNS=1 QUORVEL_PRIVATE_NETWORK= QUORVEL_TEST_SESSION=
  exec scripts/with-private-network.sh scripts/with-test-session.sh "$self" "$@"
fi

app=$1
probe=$2
matches=20000
step=1000
timeout_s=${QUORVEL_BENCH_BOARD_TIMEOUT_S:-600}
note() { echo "bench: $*" >&2; }

started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
work=$(mktemp -d /tmp/quorvel-board.XXXXXX)

started_x="$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$started_x" 2>/dev/null &
started+=($!)
until [ -s "$started_x" ]; do
  kill -0 "${started[0]}" 2>/dev/null || { note "big board: no X screen"; exit 0; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$started_x")"
openbox --sm-disable 2>/dev/null &
started+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done

service_log="$work/service.log"
devservice/start.sh --matches "$matches" --grow-board "$step" --platforms 4 \
  --lines-per-match 40 >"$service_log" 2>&1 &
started+=($!)
until grep -q '^devservice ready' "$service_log" 2>/dev/null; do sleep 0.2; done
export SSL_CERT_FILE="$root/.cache/devservice-ca/ca.pem"

mkdir -p "$work/data"
out=$(XDG_DATA_HOME="$work/data" "$probe" "$app")
pid=${out#* }
started+=("$pid")
diagnostics="$work/data/com.quorvel.hedge.preview/diagnostics"

# The page's largest board so far, from its board records (the native board lines count one
# reply each and are left out); `complete` also asks for a completed directory read.
page_board() {
  cat "$diagnostics"/market-*.jsonl 2>/dev/null |
    grep -E '"event":"board_(health|stale|still_stale|recovered)"' |
    if [ "${1:-}" = complete ]; then grep '"directory_loaded":true'; else cat; fi |
    grep -oE '"match_count":[0-9]+' | cut -d: -f2 | sort -n | tail -n1
}

# The sign-in form: each attempt clicks into the two fields (the card sits at the centre of the
# 1180 x 760 window), replaces what they hold and sends the form with Return. Keys reach no field
# while the page is busy (its start-up check for a remembered session, a sign-in under way), so
# an attempt waits for that and is repeated until the market starts (its diagnostics log
# appears).
signed_in=
for _ in 1 2 3 4; do
  sleep 8
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$window")"
  field() {
    xdotool mousemove --window "$window" $((WIDTH / 2)) "$1" click 1
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 100 "$2"
  }
  field $((HEIGHT * 320 / 760)) demo
  field $((HEIGHT * 395 / 760)) quorvel-demo
  xdotool key Return
  for _ in $(seq 150); do
    if ls "$diagnostics"/market-*.jsonl >/dev/null 2>&1; then
      signed_in=1
      break
    fi
    sleep 0.2
  done
  [ -n "$signed_in" ] && break
done
if [ -z "$signed_in" ]; then
  note "big board: the sign-in did not go through"
  exit 0
fi

note "big board: signed in as demo; waiting for the page's board to hold $matches matches"
deadline=$((SECONDS + timeout_s))
held=0
complete=0
until [ "$complete" -ge "$matches" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    note "big board: the page's board held $held matches after ${timeout_s}s"
    exit 0
  fi
  sleep 2
  held=$(page_board || true)
  held=${held:-0}
  complete=$(page_board complete || true)
  complete=${complete:-0}
  if [ $((SECONDS % 30)) -lt 2 ]; then
    replies=$(cat "$diagnostics"/market-*.jsonl 2>/dev/null | grep -c '"event":"board_http"' || true)
    note "big board: the page's board holds $held matches; $replies board replies so far"
  fi
done
note "big board: the page's board holds $complete matches and its directory after ${SECONDS}s"
sleep "${QUORVEL_BENCH_SETTLE_S:-8}"

# The resident memory of the program and all its descendants, MB (each process's on stderr).
kb=0
each=
pids=("$pid")
while [ ${#pids[@]} -gt 0 ]; do
  next=()
  for p in "${pids[@]}"; do
    one=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    kb=$((kb + one))
    each="$each $(cat "/proc/$p/comm" 2>/dev/null || echo "$p")=$((one / 1024))"
    next+=($(ps -o pid= --ppid "$p" 2>/dev/null || true))
  done
  pids=("${next[@]}")
done
note "big board: resident MB per process:$each"
echo "rss_board_20000x40_mb: $((kb / 1024)) MB"
