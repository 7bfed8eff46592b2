# Sourced by the Wine scripts: which Windows builds and prefixes this machine's Wine can run, and
# Wine prefixes made ready once.
#
# The product is a 32-bit program, and most PCs run it on 64-bit Windows. Where this kernel runs
# 32-bit Linux programs (and so 32-bit Wine), the 32-bit build is tested twice: in a 32-bit prefix
# and in a 64-bit prefix, where WOW64's registry views and file-system redirection are real.
# Kernels without 32-bit support run no 32-bit Windows program at all; there the same code is
# built for 64-bit Windows and runs in a 64-bit prefix (no WOW64), and the scripts say so.
#
# LWP_WINE_ARCH=i686|x86_64 forces the build's arch.

# Sets lwp_wine_arch (the Windows build to run) and lwp_wine_prefixes (win32 and/or win64).
lwp_wine_plan() {
  lwp_wine_arch=${LWP_WINE_ARCH:-}
  if [ -z "$lwp_wine_arch" ]; then
    if /usr/lib/wine/wine --version >/dev/null 2>&1; then lwp_wine_arch=i686; else lwp_wine_arch=x86_64; fi
  fi
  case "$lwp_wine_arch" in
    i686) lwp_wine_prefixes=(win32 win64) ;;
    x86_64)
      lwp_wine_prefixes=(win64)
      if [ -z "${LWP_WINE_ARCH:-}" ]; then
        echo "wine: NOT RUN: the i686 program that ships (dist/localwinpe.exe) is not started" \
          "here, in neither the win32 nor the win64 prefix, nor are the WOW64 tests: this kernel" \
          "runs no 32-bit programs. Its check from the file (scripts/win/check-pe.sh) stands in;" \
          "the same code built for x86_64 runs in a 64-bit prefix."
      fi
      ;;
    *) echo "wine: unknown arch $lwp_wine_arch" >&2; return 2 ;;
  esac
}

# lwp_wine_use <name> <win32|win64>: exports the environment of the prefix
# $LWP_CACHE/wine/<name>-<win32|win64> for programs of $lwp_wine_arch and makes the prefix when it
# is missing or was left half made.
lwp_wine_use() {
  local name=$1 kind=$2 boot_loader
  export WINEPREFIX=$LWP_CACHE/wine/$name-$kind
  export WINEARCH=$kind WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
  # The loader of the programs under test; a 32-bit loader in a 64-bit prefix finds its 64-bit
  # partner (for 64-bit children) by the same name with "64".
  if [ "$lwp_wine_arch" = i686 ]; then WINELOADER=/usr/lib/wine/wine; else WINELOADER=/usr/lib/wine/wine64; fi
  export WINELOADER
  boot_loader=/usr/lib/wine/wine64
  [ "$kind" = win32 ] && boot_loader=/usr/lib/wine/wine
  if [ "$kind" = win64 ]; then LWP_WINESERVER=/usr/lib/wine/wineserver64; else LWP_WINESERVER=/usr/lib/wine/wineserver32; fi
  [ -x "$LWP_WINESERVER" ] || LWP_WINESERVER=/usr/lib/wine/wineserver
  export LWP_WINESERVER

  # Two runs on one machine share the cache and so the prefix, and one run's "wineserver -k" ends
  # the server under the other's programs ("wine client error ... Connection reset by peer"). Each
  # run holds the prefix's lock from here until lwp_wine_stop, so runs take turns.
  mkdir -p "$LWP_CACHE/wine"
  exec {lwp_wine_lock_fd}>"$WINEPREFIX.lock"
  if ! flock -n "$lwp_wine_lock_fd"; then
    echo "wine: waiting for another run to finish with $WINEPREFIX"
    flock -w 3600 "$lwp_wine_lock_fd" || { echo "wine: $WINEPREFIX stayed busy" >&2; return 1; }
  fi

  # A prefix is ready once its first boot has ended completely. The first boot runs without a
  # display; its wineserver and desktop process stay alive for a while after wineboot returns,
  # and a program started meanwhile would join that display-less session and fail to create
  # windows ("no driver could be loaded"). So the marker is written only after the server ended.
  if [ ! -f "$WINEPREFIX/.lwp-ready" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    (unset DISPLAY; timeout 300 "$boot_loader" wineboot -i >/dev/null 2>&1) || {
      echo "wine: wineboot failed in $WINEPREFIX" >&2; return 1; }
    timeout 120 "$LWP_WINESERVER" -w || { echo "wine: the first boot's server did not end" >&2; return 1; }
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine: $WINEPREFIX has no registry" >&2; return 1; }
    touch "$WINEPREFIX/.lwp-ready"
  fi
}

# Ends the wineserver of the current prefix and waits for it.
lwp_wine_stop() {
  [ -n "${LWP_WINESERVER:-}" ] || return 0
  "$LWP_WINESERVER" -k >/dev/null 2>&1 || true
  timeout 60 "$LWP_WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "${lwp_wine_lock_fd:-}" ]; then
    exec {lwp_wine_lock_fd}>&-
    lwp_wine_lock_fd=""
  fi
}
