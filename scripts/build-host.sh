#!/usr/bin/env bash
# Configures and builds the host build (Linux, simulated machine) into $LWP_BUILD/host.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LWP_BUILD/host" -j"$LWP_JOBS"
