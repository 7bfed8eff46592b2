#!/usr/bin/env bash
# The test command: installs what is missing, builds the host build, checks that no include
# crosses the layers, runs every test (again under AddressSanitizer and UndefinedBehaviorSanitizer),
# fuzzes each reader of outside data for 20 seconds, and compiles the portable layers for 32-bit
# Windows.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
"$LWP_ROOT/scripts/build-host.sh"
"$LWP_ROOT/scripts/check-layers.sh"
(cd "$LWP_BUILD/host" && ctest --output-on-failure -j"$LWP_JOBS" --timeout 600)
"$LWP_ROOT/scripts/test-sanitizers.sh"
"$LWP_ROOT/scripts/fuzz.sh" 20
"$LWP_ROOT/scripts/check-portable.sh"
"$LWP_ROOT/scripts/test-wine.sh"
"$LWP_ROOT/scripts/smoke-wine.sh"
echo "all tests passed"
