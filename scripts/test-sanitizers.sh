#!/usr/bin/env bash
# Builds the host build with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer
# into $LWP_BUILD/asan, with clang, and runs every test there. Any report fails the run: the
# first one ends its process (so its test fails), and every process of the run, the programs
# the tests start included, writes its reports into one folder that must stay empty. Leaks of
# third-party code that are not ours to mend are listed in scripts/sanitizers/lsan.supp.
#
#   scripts/test-sanitizers.sh [CTEST-ARGS...]
set -euo pipefail
source "$(dirname "$0")/env.sh"
build="$LWP_BUILD/asan"
reports="$build/sanitizer-reports"

CC=clang CXX=clang++ cmake -S "$LWP_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLWP_SANITIZE=address,undefined >/dev/null
rm -rf "$reports"
mkdir -p "$reports"
# log_path sends every report to a file per process as well as failing that process;
# detect_leaks is the default on Linux, spelt out because leaks count here;
# detect_stack_use_after_return catches a pointer kept to a returned function's local.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:log_path=$reports/asan:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$LWP_ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
# The build lists the tests by running the test programs, so it runs with the same settings.
cmake --build "$build" -j"$LWP_JOBS"
status=0
(cd "$build" && ctest --output-on-failure -j"$LWP_JOBS" --timeout 900 "$@") || status=$?
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizers: reports were written:" >&2
  for report in "$reports"/*; do
    echo "--- $report" >&2
    head -n 80 "$report" >&2
  done
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitizers: FAILED" >&2
  exit "$status"
fi
echo "sanitizers: every test passed with no report"
