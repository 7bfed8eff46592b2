#!/usr/bin/env bash
# Builds and runs the benchmarks of the host build.
#   bench/run.sh [folder for the test files (1 GiB, 512 MiB, 256 MiB)] [runs]
# The test files are made once and reused; the folder defaults to $LWP_CACHE.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LWP_BUILD/host" -j"$LWP_JOBS" --target crc32_bench
mkdir -p "$LWP_CACHE"
"$LWP_BUILD/host/bench/crc32_bench" "${1:-$LWP_CACHE}" "${2:-5}"
# The download benchmark builds its own target and runs both its modes.
"$LWP_ROOT/bench/download_bench.sh" "${1:-$LWP_CACHE}" "${2:-3}"
