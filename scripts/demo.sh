#!/usr/bin/env bash
# The demo command: installs what is missing (apt), builds the program runner and the demo's
# package server in the host build, and runs the whole job on the default simulated machine
# (scripts/demo-run.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
echo "demo: building the host build's runner in $LWP_BUILD/host"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LWP_BUILD/host" -j"$LWP_JOBS" --target localwinpe-sim localwinpe-demo-server
exec "$LWP_ROOT/scripts/demo-run.sh"
