#!/usr/bin/env bash
# The demo command: installs what is missing, builds the host build and runs the program on the
# default simulated machine. Until the whole program exists, it runs what exists and says so.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LWP_ROOT/scripts/setup-host.sh"
echo "demo: building the host build in $LWP_BUILD/host"
"$LWP_ROOT/scripts/build-host.sh"

runner="$LWP_BUILD/host/app/localwinpe-sim"
if [ -x "$runner" ] && [ -x "$LWP_ROOT/scripts/demo-run.sh" ]; then
  exec "$LWP_ROOT/scripts/demo-run.sh"
fi

echo "demo: the program runner is not built yet; running the test programs that exist instead"
(cd "$LWP_BUILD/host" && ctest --output-on-failure -j"$LWP_JOBS")
echo "demo: done (tests of the layers built so far passed)"
