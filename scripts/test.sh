#!/usr/bin/env bash
# The test command: installs what is missing, builds the host build, checks that no include
# crosses the layers and that the program keeps no process-wide state of its own, runs every test
# (again under AddressSanitizer and UndefinedBehaviorSanitizer, the fault and kill loops sampled
# there), fuzzes each reader of outside data for 20 seconds, then builds the Windows programs,
# checks from their files that each can reach every function it calls (on every machine, whether
# or not its kernel runs 32-bit programs), and runs them under Wine.
#
# Each stage runs under a time limit of its own, sized for a slow machine of this kind with empty
# caches; the time each took is printed at the end, whether the run passed or not
# (docs/testing.md).
set -euo pipefail
source "$(dirname "$0")/env.sh"

stage_names=()
stage_seconds=()
run_started=$SECONDS

print_stage_times() {
  local status=$?
  echo "test: stage times (limit per stage in docs/testing.md):"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-24s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  printf '  %-24s %5d s\n' "all" $((SECONDS - run_started))
  return $status
}
trap print_stage_times EXIT

# stage NAME LIMIT-MINUTES COMMAND...: runs COMMAND, killed with its children past the limit.
stage() {
  local name=$1 minutes=$2
  shift 2
  local started=$SECONDS status=0
  echo "test: == $name (limit ${minutes} min)"
  timeout --kill-after=30 "${minutes}m" "$@" || status=$?
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - started)))
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "test: $name ran past its limit of $minutes minutes" >&2
  fi
  return "$status"
}

stage "setup (host)" 20 "$LWP_ROOT/scripts/setup-host.sh"
stage "build (host)" 45 "$LWP_ROOT/scripts/build-host.sh"
stage "layers and state" 5 bash -c "'$LWP_ROOT/scripts/check-layers.sh' && '$LWP_ROOT/scripts/check-state.sh'"
stage "host tests" 40 bash -c "cd '$LWP_BUILD/host' && ctest --output-on-failure -j$LWP_JOBS --timeout 900"
stage "sanitizers" 60 "$LWP_ROOT/scripts/test-sanitizers.sh"
stage "fuzzing" 15 "$LWP_ROOT/scripts/fuzz.sh" 20
stage "setup (windows)" 20 "$LWP_ROOT/scripts/win/setup-win.sh"
stage "program file check" 10 "$LWP_ROOT/tests/pe/check_pe_test.sh"
stage "program size report" 5 "$LWP_ROOT/tests/pe/link_shares_test.sh"
stage "windows build, wine tests" 75 "$LWP_ROOT/scripts/test-wine.sh"
# The state check again, now that the Windows build's objects are there to read.
stage "state of the windows build" 5 "$LWP_ROOT/scripts/check-state.sh"
stage "wine smoke test" 20 "$LWP_ROOT/scripts/smoke-wine.sh"
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "test: NOT RUN on this machine: the start of the i686 program that ships, in the win32 and" \
    "the win64 prefix (this kernel runs no 32-bit programs; the check of its file stood in)"
fi
echo "all tests passed"
