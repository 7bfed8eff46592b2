# Shared settings of the scripts (sourced, not run).
LWP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LWP_CACHE=${LWP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/localwinpe}
LWP_BUILD=${LWP_BUILD:-$LWP_ROOT/build}
LWP_JOBS=${LWP_JOBS:-2}
export LWP_ROOT LWP_CACHE LWP_BUILD LWP_JOBS
