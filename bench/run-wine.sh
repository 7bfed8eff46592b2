#!/usr/bin/env bash
# Builds the CRC-32 check benchmark for Windows and runs it under Wine, beside the host build's
# benchmark, so both builds' ratios to a plain read come from one run.
#   bench/run-wine.sh [runs]
# The product is 32-bit: the i686 build runs where this kernel runs 32-bit programs; elsewhere
# the x86_64 build stands in, and the output says so.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
source "$LWP_ROOT/scripts/win/wine-env.sh"
runs=${1:-5}

lwp_wine_plan
arch=$lwp_wine_arch
"$LWP_ROOT/scripts/build-win-deps.sh" --arch "$arch" zlib openssl curl tinyxml
build=$LWP_BUILD/bench-win-$arch
cmake -S "$LWP_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DLWP_WIN32_TESTS=OFF >/dev/null
cmake --build "$build" -j"$LWP_JOBS" --target crc32_bench_win

mkdir -p "$LWP_CACHE"
lwp_wine_use tests "${lwp_wine_prefixes[0]}"
trap lwp_wine_stop EXIT
echo "== host build"
"$LWP_ROOT/bench/run.sh" "$LWP_CACHE" "$runs"
echo "== Windows build under Wine"
# Wine shows the Linux file system as drive Z:.
"$WINELOADER" "$build/bench/win32/crc32_bench_win.exe" "Z:${LWP_CACHE//\//\\}" "$runs"
