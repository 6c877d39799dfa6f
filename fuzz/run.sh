#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each one on its corpus.
#   fuzz/run.sh [minutes]    each target for that many minutes (default 10); "20s" means seconds
# Targets run side by side, at most FUZZ_PARALLEL at a time (default: 3, or fewer cores). New
# inputs are kept under build/fuzz/corpus/<name>; the seeds under fuzz/corpus/<name> are only read.
# A crash, leak, hang or memory blow-up is written to build/fuzz/artifacts/<name>/. Prints per
# target "fuzz <name>: execs=E crashes=C" and fails when any target crashed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

length=${1:-10}
case "$length" in
  *s) seconds=${length%s} ;;
  *) seconds=$((length * 60)) ;;
esac
cores=$(nproc)
parallel=${FUZZ_PARALLEL:-$((cores < 3 ? cores : 3))}
targets=(command_args push_frames sealed_file vault_record market_reply proxy_settings tunnel_reply)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

out=build/fuzz/runs
rm -rf "$out"
mkdir -p "$out"

run_target() {
  local name=$1
  local work=build/fuzz/corpus/$name artifacts=build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  # One input runs at most 10 s and uses at most 2 GiB; a crash stops the target.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$name" \
    >"$out/$name.log" 2>&1 || echo $? >"$out/$name.failed"
}

running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for name in "${targets[@]}"; do
  log=$out/$name.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  crashes=$(grep -c -E '^(artifact_prefix=|Test unit written to)' "$log" || true)
  if [ -f "$out/$name.failed" ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  echo "fuzz $name: execs=${execs:-0} crashes=$crashes"
  if [ "$crashes" -ne 0 ]; then
    status=1
    echo "  see $log" >&2
  fi
done
exit "$status"
