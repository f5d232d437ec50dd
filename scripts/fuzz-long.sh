#!/usr/bin/env bash
# Long fuzzing for humans: each fuzz target (or the ones named) in turn for the
# given hours with libFuzzer's -fork, its corpus kept in build/fuzz/corpus-NAME
# (seeded from fuzz/corpus/NAME), findings in build/fuzz/artifacts/.
# Prints each target's executions, coverage and findings at the end.
# Usage: scripts/fuzz-long.sh [--hours H] [--jobs N] [target...]
set -uo pipefail
cd "$(dirname "$0")/.."
hours=1 forks=4 targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --hours) hours=$2; shift 2 ;;
    --jobs) forks=$2; shift 2 ;;
    -*) sed -n '2,6p' "$0"; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
cmake --preset fuzz >/dev/null && cmake --build build/fuzz -j "$jobs" >/dev/null || { echo "fuzz build failed"; exit 1; }
if [ ${#targets[@]} -eq 0 ]; then
  for bin in build/fuzz/fuzz/fuzz_*; do targets+=("${bin##*/fuzz_}"); done
fi
seconds=$(awk "BEGIN{print int($hours*3600)}")
mkdir -p build/fuzz/artifacts build/logs
status=0
for name in "${targets[@]}"; do
  work=build/fuzz/corpus-$name; mkdir -p "$work"
  seeds=(); [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  log=build/logs/fuzz-long-$name.log
  "build/fuzz/fuzz/fuzz_$name" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "$work" "${seeds[@]}" >"$log" 2>&1
  stats=$(grep -E "^#[0-9]+: cov:" "$log" | tail -1)
  # The fork mode's last status line counts them: "oom/timeout/crash: a/b/c".
  crashes=$(sed -nE 's|.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*|\1 \2 \3|p' "$log" | tail -1 |
            awk '{print $1 + $2 + $3}')
  crashes=${crashes:-0}
  echo "fuzz_$name: ${stats:-no stats} ($crashes findings; log $log)"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
