#!/usr/bin/env bash
# Fails when a source file includes a header from a layer above its own or from a sibling layer.
# The layers, each seeing only what lies below it:
#   app -> kit, download, boot; download -> package; boot -> disk, package;
#   disk, package -> system -> platform; text/ stands alone, seen by all.
# disk/ and package/ are siblings: neither sees the other, and boot/ and download/ do not see
# each other.
# platform/sim and platform/win32 see only the platform interface (and text/); kit's backends and
# the two program folders app/sim and app/win32 are where a build picks its own implementations.
# tests/, tools/, bench/ and fuzz/ stand above everything and are not checked.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$LWP_ROOT"

# Headers a layer may include, as extended regular expressions over the quoted include path.
text='text/[^/]+$'
platform="platform/[^/]+\$|$text"
system="system/[^/]+\$|$platform"
disk="disk/[^/]+\$|$system"
package="package/[^/]+\$|$system"
kit="kit/[^/]+\$|$platform"
app_core="app/[^/]+\$|$kit|download/[^/]+\$|boot/[^/]+\$|$disk|$package"

allowed_for() {
  case "$1" in
    text/*) echo "$text" ;;
    # The model of the next start is the simulated machine's firmware and boot manager.
    platform/sim/*) echo "platform/sim/[^/]+\$|platform/sim/next_start/[^/]+\$|$platform" ;;
    platform/win32/*) echo "platform/win32/[^/]+\$|$platform" ;;
    platform/*) echo "$platform" ;;
    system/*) echo "$system" ;;
    disk/*) echo "$disk" ;;
    package/*) echo "$package" ;;
    boot/*) echo "boot/[^/]+\$|$disk|$package" ;;
    download/*) echo "download/[^/]+\$|$package" ;;
    kit/headless/*) echo "kit/headless/[^/]+\$|$kit" ;;
    kit/win32/*) echo "kit/win32/[^/]+\$|$kit" ;;
    kit/*) echo "$kit" ;;
    skin/*) echo 'skin/[^/]+$' ;;
    # The host runner assembles the program with the simulated machine, the headless kit and
    # the tests' package server (for the demo); the Windows program with the real backends.
    app/sim/*) echo "app/sim/[^/]+\$|$app_core|kit/headless/[^/]+\$|platform/sim/[^/]+\$|platform/sim/next_start/[^/]+\$|skin/[^/]+\$|tests/support/package_server\.h\$|tools/publish/[^/]+\$" ;;
    app/win32/*) echo "app/win32/[^/]+\$|$app_core|kit/win32/[^/]+\$|platform/win32/[^/]+\$|skin/[^/]+\$" ;;
    app/*) echo "$app_core" ;;
  esac
}

failures=0
while IFS= read -r file; do
  allowed=$(allowed_for "$file")
  [ -n "$allowed" ] || continue
  while IFS=: read -r line target; do
    # An include without a folder names a file beside the includer.
    case "$target" in */*) ;; *) continue ;; esac
    if ! grep -Eq "^($allowed)" <<<"$target"; then
      echo "check-layers: $file:$line includes \"$target\", outside its layer" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/' || true)
done < <(find text platform system disk package boot download kit skin app -type f \
           \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) | sort)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) go upward or sideways" >&2
  exit 1
fi
echo "check-layers: every include stays in its layer or below"
