#!/usr/bin/env bash
# Builds the Windows build (32-bit, static) into $LWP_BUILD/windows and puts the program into
# dist/: installs the toolchain, builds the third-party libraries from Debian's sources (cached),
# compiles every layer with platform/win32, and checks that each program can reach every function
# it calls (scripts/win/check-pe.sh), the shipped one as stripped too.
set -euo pipefail
source "$(dirname "$0")/env.sh"

# The platform tests are built and run by scripts/test-wine.sh for the arch Wine can run, so the
# product's build needs no GoogleTest.
libraries=(zlib openssl curl tinyxml)
"$LWP_ROOT/scripts/build-win-deps.sh" --arch i686 "${libraries[@]}"
build=$LWP_BUILD/windows
cmake -S "$LWP_ROOT" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DLWP_WIN32_TESTS=OFF >/dev/null
cmake --build "$build" -j"$LWP_JOBS"

# Every program the build made is checked before anything starts one (scripts/win/check-pe.sh).
mapfile -t programs < <(find "$build" -name '*.exe' -type f -not -path '*/CMakeFiles/*' | sort)
"$LWP_ROOT/scripts/win/check-pe.sh" "${programs[@]}"

dist=$LWP_ROOT/dist
mkdir -p "$dist"
product=$build/app/win32/localwinpe.exe
[ -f "$product" ] || { echo "build-windows: $product was not built" >&2; exit 1; }
# The shipped program carries no symbols; the build folder keeps the unstripped one for debugging.
i686-w64-mingw32-strip -o "$dist/localwinpe.exe.tmp" "$product"
"$LWP_ROOT/scripts/win/check-pe.sh" --unstripped "$product" "$dist/localwinpe.exe.tmp"
mv "$dist/localwinpe.exe.tmp" "$dist/localwinpe.exe"
size=$(stat -c %s "$dist/localwinpe.exe")
echo "build-windows: $dist/localwinpe.exe, $size bytes ($(awk -v b="$size" 'BEGIN { printf "%.2f", b / 1048576 }') MiB)"
# What the program was linked with: each library's install in the cache is named
# <package>-<Debian version, without its epoch> (scripts/build-win-deps.sh keeps only the one it
# last built, so this is what the program linked).
for lib in "${libraries[@]}"; do
  for install in "$LWP_CACHE/win-deps/i686/$lib"-*/; do
    [ -f "$install/.stamp" ] || continue
    install=${install%/}
    echo "build-windows: built with $lib ${install##*/$lib-} (Debian)"
  done
done
