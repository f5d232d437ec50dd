#!/usr/bin/env bash
# Long runs of the export stress (kz_stress) for humans: one seed after
# another until the time is up, under TSan (default), ASan + UBSan or natively.
# Stops at the first failing run and names its seed; logs in build/logs/stress-long/.
# Usage: scripts/stress-long.sh [--preset tsan|sanitize|native] [--hours H]
#                               [--run-seconds S] [--threads N] [--seed FIRST]
set -uo pipefail
cd "$(dirname "$0")/.."
preset=tsan hours=1 run=600 threads=8 seed=$(( $(date +%s) % 100000 ))
while [ $# -gt 0 ]; do
  case $1 in
    --preset) preset=$2; shift 2 ;;
    --hours) hours=$2; shift 2 ;;
    --run-seconds) run=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) sed -n '2,7p' "$0"; exit 2 ;;
  esac
done
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
cmake --preset "$preset" >/dev/null && cmake --build "build/$preset" -j "$jobs" --target kz_stress >/dev/null || {
  echo "build of kz_stress ($preset) failed"; exit 1; }
logs=build/logs/stress-long; mkdir -p "$logs"
end=$(( $(date +%s) + $(awk "BEGIN{print int($hours*3600)}") ))
runs=0
while [ "$(date +%s)" -lt "$end" ]; do
  log="$logs/seed-$seed.log"
  if ! "build/$preset/tests/stress/kz_stress" --seed "$seed" --seconds "$run" --threads "$threads" >"$log" 2>&1; then
    echo "FAILED: seed $seed after $runs clean runs (log: $log)"
    grep -m5 -E "HANG|ThreadSanitizer|AddressSanitizer|runtime error|SUMMARY" "$log"
    exit 1
  fi
  runs=$((runs + 1))
  echo "clean: $(tail -1 "$log")"
  rm -f "$log"
  seed=$((seed + 1))
done
echo "$runs runs clean ($preset, $threads threads, $run s each)"
