#!/usr/bin/env bash
# The test command: installs what is missing, builds the host build, checks that no include
# crosses the layers, runs every test (again under AddressSanitizer and UndefinedBehaviorSanitizer),
# fuzzes each reader of outside data for 20 seconds, then builds the Windows programs, checks from
# their files that each can reach every function it calls (on every machine, whether or not its
# kernel runs 32-bit programs), and runs them under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
"$LWP_ROOT/scripts/build-host.sh"
"$LWP_ROOT/scripts/check-layers.sh"
(cd "$LWP_BUILD/host" && ctest --output-on-failure -j"$LWP_JOBS" --timeout 600)
"$LWP_ROOT/scripts/test-sanitizers.sh"
"$LWP_ROOT/scripts/fuzz.sh" 20
"$LWP_ROOT/scripts/win/setup-win.sh"
"$LWP_ROOT/tests/pe/check_pe_test.sh"
"$LWP_ROOT/scripts/test-wine.sh"
"$LWP_ROOT/scripts/smoke-wine.sh"
echo "all tests passed"
