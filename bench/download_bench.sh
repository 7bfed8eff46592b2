#!/usr/bin/env bash
# Builds and runs the download benchmark against the local test package server: unthrottled
# (512 MiB: the program over one and four connections against the curl command-line tool), then
# throttled (256 MiB, nginx limiting each connection to 16 MB/s: curl, aria2c with four
# connections, the program over one and four).
#   bench/download_bench.sh [folder for the test files] [runs]
# The test files are made once and reused; the folder defaults to $LWP_CACHE.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LWP_BUILD/host" -j"$LWP_JOBS" --target download_bench
folder="${1:-$LWP_CACHE}"
mkdir -p "$folder"
"$LWP_BUILD/host/bench/download_bench" "$folder" "${2:-3}"
"$LWP_BUILD/host/bench/download_bench" --throttled "$folder"
