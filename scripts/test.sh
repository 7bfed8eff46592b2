#!/usr/bin/env bash
# The test command: installs what is missing, builds the host build, checks that no include
# crosses the layers and that the program keeps no process-wide state of its own, runs every test
# (again under AddressSanitizer and UndefinedBehaviorSanitizer), fuzzes each reader of outside
# data for 20 seconds, then builds the Windows programs, checks from their files that each can
# reach every function it calls (on every machine, whether or not its kernel runs 32-bit
# programs), and runs them under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
"$LWP_ROOT/scripts/build-host.sh"
"$LWP_ROOT/scripts/check-layers.sh"
"$LWP_ROOT/scripts/check-state.sh"
(cd "$LWP_BUILD/host" && ctest --output-on-failure -j"$LWP_JOBS" --timeout 600)
"$LWP_ROOT/scripts/test-sanitizers.sh"
"$LWP_ROOT/scripts/fuzz.sh" 20
"$LWP_ROOT/scripts/win/setup-win.sh"
"$LWP_ROOT/tests/pe/check_pe_test.sh"
"$LWP_ROOT/scripts/test-wine.sh"
"$LWP_ROOT/scripts/smoke-wine.sh"
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "test: NOT RUN on this machine: the start of the i686 program that ships, in the win32 and" \
    "the win64 prefix (this kernel runs no 32-bit programs; the check of its file stood in)"
fi
echo "all tests passed"
