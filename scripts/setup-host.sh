#!/usr/bin/env bash
# Installs what the host build, the tests and the demo need, from Debian's packages.
# Idempotent: packages already present are not touched, and apt runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl openssl
  libgtest-dev googletest
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libtinyxml-dev
  nlohmann-json3-dev libhivex-dev libhivex-bin python3-hivex
  libcairo2-dev libpango1.0-dev fonts-wqy-microhei
  nginx-light aria2
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  clang-format python3
  clang libclang-rt-14-dev
  xvfb x11-apps x11-utils xdotool
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# nginx is started by the tests themselves on 127.0.0.1; the packaged service stays off.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet nginx 2>/dev/null; then
  systemctl stop nginx || true
fi
exit 0
