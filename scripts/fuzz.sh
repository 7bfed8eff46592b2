#!/usr/bin/env bash
# Fuzzes the program's readers of outside data (fuzz/): builds the libFuzzer targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into $LWP_BUILD/fuzz, then runs each for
# SECONDS (default 20) from its seed corpus in fuzz/corpus/. Inputs found along the way go to
# $LWP_BUILD/fuzz/corpus/, never into the repository. A crash, a leak, a sanitizer report or a
# stuck input fails the run; the input is kept in $LWP_BUILD/fuzz/crashes/ and belongs, once
# the fault is mended, in the target's seed corpus.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
source "$(dirname "$0")/env.sh"
seconds=${1:-20}
build="$LWP_BUILD/fuzz"

CC=clang CXX=clang++ cmake -S "$LWP_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLWP_FUZZ=ON >/dev/null
cmake --build "$build" -j"$LWP_JOBS" --target lwp_fuzz_targets

# The machine-based targets make and remove a simulated machine's folder for every input: in
# memory (tmpfs) rather than on disk they run more than twice as fast.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/lwp-fuzz.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR="$scratch"
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
for target in fuzz_manifest fuzz_bcd_store fuzz_disk fuzz_skin_archive fuzz_layout fuzz_statement; do
  seeds="$LWP_ROOT/fuzz/corpus/${target#fuzz_}"
  found="$build/corpus/${target#fuzz_}"
  crashes="$build/crashes"
  mkdir -p "$found" "$crashes"
  echo "fuzz: $target for ${seconds}s"
  # -timeout: an input that takes this long is a hang; -rss_limit_mb: one that grows without end.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crashes/$target-" "$found" "$seeds" \
      >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$build/$target.log"
  fi
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/$target.log" |
    sort -u | sed "s/^/fuzz: $target /" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $build/crashes/)" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
