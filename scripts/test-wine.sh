#!/usr/bin/env bash
# The Windows tests under Wine: builds the Windows build (scripts/build-windows.sh, which checks
# the programs' imports), then the platform/win32 tests for the Windows arch this machine's Wine
# can run, and runs them against Wine's registry, files and processes: the 32-bit tests in a
# 32-bit and in a 64-bit prefix, or, on kernels that run no 32-bit programs, the 64-bit tests in
# a 64-bit prefix (scripts/win/wine-env.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"

source "$LWP_ROOT/scripts/win/wine-env.sh"

"$LWP_ROOT/scripts/build-windows.sh"
lwp_wine_plan
arch=$lwp_wine_arch

"$LWP_ROOT/scripts/build-win-deps.sh" --arch "$arch" googletest openssl curl
build=$LWP_BUILD/wine-$arch
cmake -S "$LWP_ROOT/tests/win32/standalone" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
cmake --build "$build" -j"$LWP_JOBS"
tests_dir=$build/tests/win32
"$LWP_ROOT/scripts/win/check-pe.sh" "$tests_dir/win32_tests.exe" "$tests_dir/stand_in.exe"
unset DISPLAY

# A local HTTPS server with a test certificate authority, for the transfer tests.
nginx_pid=""
https_dir=""
cleanup() {
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
  lwp_wine_stop
  [ -z "$https_dir" ] || rm -rf "$https_dir"
}
trap cleanup EXIT

start_https_server() {
  https_dir=$(mktemp -d "${TMPDIR:-/tmp}/lwp-wine-https.XXXXXX")
  local d=$https_dir host=packages.localwinpe.test port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$d/ca.key" -out "$d/ca.crt" -subj "/CN=localwinpe test authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$d/server.key" -out "$d/server.csr" -subj "/CN=$host" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$host" >"$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial \
    -days 2 -extfile "$d/server.ext" -out "$d/server.crt" 2>/dev/null
  mkdir -p "$d/root/Brackwell/winpe" "$d/temp"
  printf '<config>Brackwell-WinPE</config>\n' >"$d/root/Brackwell/winpe/config.xml"
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 31 + 7) & 0xFF for i in range(300000)))' \
    >"$d/root/package.bin"
  cat >"$d/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $d/nginx.pid;
error_log $d/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $d/temp/body;
  proxy_temp_path $d/temp/proxy;
  fastcgi_temp_path $d/temp/fastcgi;
  uwsgi_temp_path $d/temp/uwsgi;
  scgi_temp_path $d/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl;
    server_name $host;
    ssl_certificate $d/server.crt;
    ssl_certificate_key $d/server.key;
    root $d/root;
  }
}
CONF
  nginx -p "$d/" -c "$d/nginx.conf" -e "$d/error.log" >"$d/nginx.out" 2>&1 &
  nginx_pid=$!
  local tries=0
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$nginx_pid" 2>/dev/null; then
      echo "test-wine: nginx did not start:" >&2
      cat "$d/error.log" "$d/nginx.out" >&2 || true
      return 1
    fi
    sleep 0.1
  done
  # Wine shows the Linux file system as drive Z:.
  export LWP_WINE_HTTPS_HOST=$host LWP_WINE_HTTPS_PORT=$port
  export LWP_WINE_HTTPS_CA="Z:${d//\//\\}\\ca.crt"
}

# The late binder at work: the small programs of tests/pe/check_pe_test.sh, bound late as the
# product is. A call into comctl32 must work; a function or DLL that is not there must end the
# program as Windows ends one whose import is missing (the status modulo 256: 0xC0000139 and
# 0xC0000135), naming what is missing.
run_late_bound() {
  local programs=$LWP_BUILD/pe-tests name program want text status
  [ -f "$programs/late-$arch.exe" ] || "$LWP_ROOT/tests/pe/check_pe_test.sh" >/dev/null
  for name in late:0: late-nosuchfunction:57:comctl32.dll!NoSuchCommonControl \
              late-nosuchdll:53:nosuchdll.dll!NoSuchCommonControl; do
    IFS=: read -r program want text <<<"$name"
    status=0
    timeout 120 "$WINELOADER" "$programs/$program-$arch.exe" 2>"$programs/$program.err" || status=$?
    if [ "$status" != "$want" ] || { [ -n "$text" ] && ! grep -qF "$text" "$programs/$program.err"; }; then
      echo "test-wine: FAILED: $program-$arch.exe ended with $status, expected $want${text:+ naming $text}" >&2
      cat "$programs/$program.err" >&2
      return 1
    fi
  done
  echo "test-wine: late-bound calls work, and a missing function or DLL ends the program as Windows does"
}

cd "$tests_dir"
[ ! -f ./win32_https_tests.exe ] || "$LWP_ROOT/scripts/win/check-pe.sh" ./win32_https_tests.exe
start_https_server
for kind in "${lwp_wine_prefixes[@]}"; do
  # One prefix per kind, made once; the tests leave nothing behind in it.
  lwp_wine_use tests "$kind"
  echo "test-wine: $arch tests in the $kind prefix"
  # In a 64-bit prefix a 32-bit process sees System32 redirected to SysWOW64. A stand-in boot
  # editor placed only in the real (64-bit) System32 is what the product must start.
  unset LWP_WINE_WOW64
  if [ "$arch" = i686 ] && [ "$kind" = win64 ]; then
    export LWP_WINE_WOW64=1
    cp ./stand_in.exe "$WINEPREFIX/drive_c/windows/system32/bcdedit.exe"
    rm -f "$WINEPREFIX/drive_c/windows/syswow64/bcdedit.exe"
  fi
  timeout 600 "$WINELOADER" ./win32_tests.exe --gtest_color=no
  run_late_bound
  if [ -f ./win32_https_tests.exe ]; then
    timeout 600 "$WINELOADER" ./win32_https_tests.exe --gtest_color=no
  else
    echo "test-wine: the HTTPS tests were not built (no libcurl for $arch Windows)"
  fi
  lwp_wine_stop
done
