#!/usr/bin/env bash
# Builds every configuration and runs every suite:
#   native (g++), sanitize (clang ASan+UBSan), tsan (clang ThreadSanitizer),
#   windows (mingw DLL, API suite under wine), fuzz (libFuzzer, ASan), install,
#   docs (the reference from KZPlaySDK.h; any Doxygen warning fails it).
#   python (the kzplaysdk package's pytest suite over the native build), services (its cases that start
#   a Dask cluster, PostgreSQL or a browser, once).
# Prints each stage's time and ends with one line "N passed, N failed".
# Usage: scripts/test-all.sh [stage...]   (default: all stages)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
"$root/scripts/install-deps.sh" || { echo "dependency install failed"; echo "0 passed, 1 failed"; exit 1; }
export PATH="/usr/bin:$PATH"   # Debian's python3 has Pillow
jobs=$(nproc)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(docs native python services sanitize tsan windows fuzz install)
passed=0
failed=0
log_dir="$root/build/logs"
mkdir -p "$log_dir"

source "$root/scripts/test-env.sh"

# ctest in a build directory; adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local out="$log_dir/$(basename "$dir")-ctest.log"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900 "$@") >"$out" 2>&1
  local rc=$?
  local line
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$out" | tail -1)
  if [ -n "$line" ]; then
    local total fail
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    fail=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
    echo "  $line"
  else
    failed=$((failed + 1))
    echo "  ctest gave no summary (exit $rc)"
  fi
  if [ $rc -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$out" | head -40
    # The first failing test's own output.
    local first
    first=$(sed -n '/The following tests FAILED/,$p' "$out" | grep -m1 -oE '^\s+[0-9]+ - [^ ]+' | sed -E 's/^\s+[0-9]+ - //')
    [ -n "$first" ] && grep -F -A40 "Note: Google Test filter = $first" "$out" | head -60
  fi
  return 0
}

build() {
  local preset=$1
  if ! cmake --preset "$preset" >"$log_dir/$preset-configure.log" 2>&1; then
    tail -40 "$log_dir/$preset-configure.log"; return 1
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" >"$log_dir/$preset-build.log" 2>&1; then
    grep -E "error:|FAILED:" "$log_dir/$preset-build.log" | grep -v "^/usr/bin" | head -30; return 1
  fi
}

stage_native() { build native && run_ctest build/native; }
stage_sanitize() { build sanitize && run_ctest build/sanitize -E "$KZ_SANITIZE_EXCLUDE"; }
stage_tsan() { build tsan && run_ctest build/tsan -R "$KZ_TSAN_INCLUDE" -E "$KZ_TSAN_EXCLUDE"; }
stage_windows() {
  build windows || return 1
  wine_prepare
  run_ctest build/windows
}
stage_fuzz() {
  build fuzz || return 1
  local pids=() names=()
  for bin in build/fuzz/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    local name=${bin##*/fuzz_}
    local seconds=${KZ_FUZZ_SECONDS[$name]:-$KZ_FUZZ_DEFAULT_SECONDS}
    local timeout=${KZ_FUZZ_TIMEOUT[$name]:-$KZ_FUZZ_DEFAULT_TIMEOUT}
    local work="build/fuzz/corpus-$name"
    mkdir -p "$work" build/fuzz/artifacts
    local seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    "$bin" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$name-" "$work" "${seeds[@]}" \
      >"$log_dir/fuzz-$name.log" 2>&1 &
    pids+=($!); names+=("$name")
  done
  # The kernel checker beside the targets (every tier this machine has).
  if build/fuzz/fuzz/checkasm/checkasm >"$log_dir/fuzz-checkasm.log" 2>&1; then
    passed=$((passed + 1)); echo "  checkasm: $(tail -1 "$log_dir/fuzz-checkasm.log")"
  else
    failed=$((failed + 1)); echo "  checkasm: FAILED"; grep -E "FAIL|ERROR" "$log_dir/fuzz-checkasm.log" | head -20
  fi
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      passed=$((passed + 1)); echo "  fuzz_${names[$i]}: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log_dir/fuzz-${names[$i]}.log" | grep -o '[0-9]*$') runs)"
    else
      failed=$((failed + 1)); echo "  fuzz_${names[$i]}: FINDING"; tail -40 "$log_dir/fuzz-${names[$i]}.log"
    fi
  done
}
# pytest over python/tests with a marker expression and a bound; adds its counts.
run_pytest() {
  local name=$1 markers=$2 bound=$3
  # The package binds the native library; build it when the native stage did not run.
  [ -f build/native/src/api/libKZPlaySDK.so ] && [ -x build/native/tools/recwriter/kzrec ] || build native || return 1
  local out="$log_dir/$name-pytest.log"
  # A test that hangs prints every thread's stack after 10 minutes; the run is ended at the bound.
  (cd python && timeout "$bound" python3 -m pytest -q -p no:cacheprovider -o faulthandler_timeout=600 \
     -m "$markers" tests) >"$out" 2>&1
  local rc=$? summary p=0 f=0 n
  summary=$(tail -1 "$out")
  for n in $(grep -oE '[0-9]+ passed' <<<"$summary" | grep -oE '^[0-9]+'); do p=$((p + n)); done
  for n in $(grep -oE '[0-9]+ (failed|errors?)' <<<"$summary" | grep -oE '^[0-9]+'); do f=$((f + n)); done
  # No summary, or no test selected (exit 5): pytest did not run what it should.
  [ "$p" -gt 0 ] || [ "$f" -gt 0 ] || { f=1; tail -60 "$out"; }
  [ $rc -eq 124 ] && { f=$((f + 1)); echo "  pytest: ended at its bound of $bound s"; }
  passed=$((passed + p))
  failed=$((failed + f))
  echo "  pytest: $summary"
  [ "$f" -eq 0 ] || grep -E "^(FAILED|ERROR)" "$out" | head -20
}
stage_python() { run_pytest python "not services" 1500; }
# The cases that start real services (a Dask cluster, PostgreSQL, a browser):
# once, in a stage of their own, not in every build.
stage_services() { run_pytest services "services" 1200; }
stage_install() {
  # An application builds against the installed library with CMake and pkg-config.
  local prefix="$root/build/install-test/prefix"
  rm -rf "$root/build/install-test"
  if cmake --install build/native --prefix "$prefix" >"$log_dir/install.log" 2>&1 &&
     "$root/scripts/check-install.sh" "$prefix" >>"$log_dir/install.log" 2>&1; then
    passed=$((passed + 1)); echo "  install: header, library, CMake package, pkg-config file, GStreamer plugin and Python package work"
  else
    failed=$((failed + 1)); echo "  install: FAILED"; tail -30 "$log_dir/install.log"
  fi
}

stage_docs() {
  # The public header is the manual: every declaration and parameter documented.
  local out="$root/build/docs"
  rm -rf "$out" && mkdir -p "$out"
  if (cd "$root" && KZ_DOCS_OUT="$out" doxygen docs/Doxyfile) >"$log_dir/docs.log" 2>&1; then
    passed=$((passed + 1)); echo "  docs: HTML and man pages in build/docs, no warnings"
  else
    failed=$((failed + 1)); echo "  docs: FAILED"; head -30 "$log_dir/docs.log"
  fi
}

for s in "${stages[@]}"; do
  echo "== stage $s"
  start=$(date +%s)
  before=$failed
  if ! "stage_$s"; then
    failed=$((failed + 1))
    echo "  stage $s did not build"
  fi
  echo "== stage $s: $(( $(date +%s) - start )) s"
done
test_env_cleanup
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
