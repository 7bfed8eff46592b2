# Shared settings of the scripts (sourced, not run).
LWP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LWP_CACHE=${LWP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/localwinpe}
LWP_BUILD=${LWP_BUILD:-$LWP_ROOT/build}
LWP_JOBS=${LWP_JOBS:-2}
# The real BCD stores made by Windows tools that the tests start from.
if [ -z "${LWP_FIXTURES:-}" ]; then
  for candidate in "$LWP_ROOT/../shared/fixtures" /work/shared/fixtures; do
    if [ -d "$candidate/bcd" ]; then LWP_FIXTURES=$(cd "$candidate" && pwd); break; fi
  done
fi
export LWP_ROOT LWP_CACHE LWP_BUILD LWP_JOBS LWP_FIXTURES
