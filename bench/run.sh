#!/usr/bin/env bash
# Builds and runs the benchmarks of the host build.
#   bench/run.sh [folder for the 1 GiB test file] [runs]
# The test file is made once and reused; it defaults to $LWP_CACHE.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LWP_BUILD/host" -j"$LWP_JOBS" --target crc32_bench
mkdir -p "$LWP_CACHE"
"$LWP_BUILD/host/bench/crc32_bench" "${1:-$LWP_CACHE}" "${2:-5}"
