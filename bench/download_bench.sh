#!/usr/bin/env bash
# Builds and runs the download benchmark (512 MiB from the local test package server, the
# program against the curl command-line tool).
#   bench/download_bench.sh [folder for the 512 MiB test file] [runs]
# The test file is made once and reused; it defaults to $LWP_CACHE.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LWP_BUILD/host" -j"$LWP_JOBS" --target download_bench
mkdir -p "${1:-$LWP_CACHE}"
"$LWP_BUILD/host/bench/download_bench" "${1:-$LWP_CACHE}" "${2:-3}"
