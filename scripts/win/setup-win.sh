#!/usr/bin/env bash
# Installs what the Windows build and its Wine tests need, from Debian's packages, and makes
# Debian's source packages reachable for scripts/build-win-deps.sh.
# Idempotent: apt runs only when something is missing.
set -euo pipefail

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

changed=0

# Wine runs 32-bit programs only through wine32, an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
  changed=1
fi

# The sources of the third-party libraries come from Debian's deb-src archive. The machine's own
# list names binary packages only, so ours lives in a file of its own. The security archive is
# left out: its mirror here serves no source packages (its .dsc files answer 404), and listing it
# would make apt pick versions it cannot fetch.
src_list=/etc/apt/sources.list.d/localwinpe-src.sources
src_text='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
if [ ! -f "$src_list" ] || [ "$(cat "$src_list")" != "$src_text" ]; then
  printf '%s\n' "$src_text" | $sudo_cmd tee "$src_list" >/dev/null
  changed=1
fi

packages=(
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  dpkg-dev cmake ninja-build make perl patch pkg-config
  wine wine64 wine32:i386 xvfb xauth
  nginx-light openssl
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

# Without a fresh source index `apt-get source` cannot see the deb-src entries.
if [ "$changed" -eq 1 ] || [ ${#missing[@]} -gt 0 ] || ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Package: zlib'; then
  $sudo_cmd apt-get update -qq
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-win: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
exit 0
