#!/usr/bin/env bash
# Builds the Windows build's third-party libraries from Debian's source packages with the
# mingw-w64 toolchain (posix threads), static only, into a cache outside the tree:
#
#   $LWP_CACHE/win-deps/src/<package>-<version>/       unpacked Debian source (patches applied)
#   $LWP_CACHE/win-deps/<arch>/<package>-<version>/    one package's install
#   $LWP_CACHE/win-deps/<arch>/root/                   all of them together (LWP_WIN_DEPS)
#
# A package is rebuilt only when its Debian version, its recipe below, the compiler or one of the
# packages it builds on changed, so a second run takes seconds.
#
# Usage: build-win-deps.sh [--arch i686|x86_64] [package...]
#   packages: zlib (with minizip), openssl, curl, tinyxml, googletest; default all.
#   i686 is the product; x86_64 serves the Wine tests on kernels that run no 32-bit programs.
set -euo pipefail
source "$(dirname "$0")/env.sh"

arch=i686
wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch=$2; shift 2 ;;
    --arch=*) arch=${1#--arch=}; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) wanted+=("$1"); shift ;;
  esac
done
case "$arch" in
  i686|x86_64) ;;
  *) echo "build-win-deps: unknown arch $arch" >&2; exit 2 ;;
esac
[ ${#wanted[@]} -gt 0 ] || wanted=(zlib openssl curl tinyxml googletest)

"$LWP_ROOT/scripts/win/setup-win.sh"

host=$arch-w64-mingw32
deps=$LWP_CACHE/win-deps
archdir=$deps/$arch
root=$archdir/root
mkdir -p "$deps/src" "$archdir"

# One build at a time per arch: the test command and a manual build may run together.
exec 9>"$archdir/.lock"
flock 9

export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
export RC="$host-windres" STRIP="$host-strip"
# Sections per function let the program's link drop what it does not call. The libraries are C,
# built for size (the ciphers' speed is in their assembly) and without unwind tables: nothing
# unwinds through them, since no exception may leave a callback the program hands to libcurl.
base_cflags="-Os -ffunction-sections -fdata-sections"
c_size_flags="-fno-asynchronous-unwind-tables -fno-unwind-tables"
jobs=${LWP_JOBS:-2}
toolchain=$LWP_ROOT/cmake/mingw-$arch.cmake
compiler_id=$($CC --version | head -n1)

log() { echo "win-deps[$arch]: $*" >&2; }

# The Debian version apt would fetch; read from the local package index, so no network.
source_version() {
  local pkg=$1 line
  # Each line: 'URL' file-name size hash; the file name carries the version (without epoch).
  line=$(apt-get source --print-uris "$pkg" 2>/dev/null | awk -v p="${pkg}_" \
    '$2 ~ "^" p ".*[.]dsc$" { print $2; exit }')
  [ -n "$line" ] || { echo "build-win-deps: no Debian source for $pkg (is deb-src set up?)" >&2; return 1; }
  line=${line#"${pkg}_"}
  echo "${line%.dsc}"
}

# Unpacks the Debian source package once (Debian's patches applied) and prints its folder.
fetch_source() {
  local pkg=$1 version=$2 dir=$deps/src/$1-$2 tmp
  # The sources are shared by the arches' builds, which may run at the same time.
  exec 8>"$deps/src/.lock"
  flock 8
  if [ ! -f "$dir/.unpacked" ]; then
    log "fetching Debian source $pkg $version"
    rm -rf "$dir"
    tmp=$(mktemp -d "$deps/src/.fetch.XXXXXX")
    (cd "$tmp" && apt-get source -qq "$pkg" >"$tmp/apt.log" 2>&1) || {
      cat "$tmp/apt.log" >&2; rm -rf "$tmp"; return 1; }
    [ -f "$tmp/${pkg}_$version.dsc" ] || {
      echo "build-win-deps: apt fetched another version of $pkg than $version" >&2; rm -rf "$tmp"; return 1; }
    local unpacked
    unpacked=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
    [ -n "$unpacked" ] || { echo "build-win-deps: $pkg did not unpack" >&2; rm -rf "$tmp"; return 1; }
    mv "$unpacked" "$dir"
    touch "$dir/.unpacked"
    rm -rf "$tmp"
  fi
  exec 8>&-
  echo "$dir"
}

# pkg-config files of a static-only prefix: relocatable, and the private libraries are simply
# the libraries (nothing is ever linked dynamically here).
fix_pkgconfig() {
  local out=$1 pc
  for pc in "$out"/lib/pkgconfig/*.pc; do
    [ -f "$pc" ] || continue
    sed -i -e "s|$out|\${pcfiledir}/../..|g" \
      -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$pc"
    local priv_libs priv_req
    priv_libs=$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")
    priv_req=$(sed -n 's/^Requires.private:[[:space:]]*//p' "$pc")
    sed -i -e '/^Libs.private:/d' -e '/^Requires.private:/d' "$pc"
    if [ -n "$priv_libs" ]; then sed -i "s|^\(Libs:.*\)$|\1 $priv_libs|" "$pc"; fi
    if [ -n "$priv_req" ]; then
      if grep -q '^Requires:' "$pc"; then
        sed -i "s|^\(Requires:.*\)$|\1 $priv_req|" "$pc"
      else
        echo "Requires: $priv_req" >>"$pc"
      fi
    fi
  done
}

# --- recipes: each builds $src in $build and installs into $out; $root holds what is built --

recipe_zlib() {
  # Debian's repacked source has no win32 makefile; the library is a plain list of C files.
  cp -a "$src/." "$build/"
  local f objs=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    $CC $base_cflags $c_size_flags -Wall -c "$build/$f.c" -o "$build/$f.o"
    objs+=("$build/$f.o")
  done
  $AR rcs "$build/libz.a" "${objs[@]}"
  mkdir -p "$out/include/minizip" "$out/lib/pkgconfig"
  cp "$build/zlib.h" "$build/zconf.h" "$out/include/"
  cp "$build/libz.a" "$out/lib/"
  local zversion
  zversion=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$build/zlib.h")
  cat >"$out/lib/pkgconfig/zlib.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $zversion
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
  # minizip, from the same source, laid out as Debian's libminizip-dev lays it out.
  local m=$build/contrib/minizip f
  for f in ioapi unzip zip mztools iowin32; do
    $CC $base_cflags $c_size_flags -I"$build" -c "$m/$f.c" -o "$m/$f.o"
  done
  $AR rcs "$out/lib/libminizip.a" "$m"/ioapi.o "$m"/unzip.o "$m"/zip.o "$m"/mztools.o "$m"/iowin32.o
  cp "$m"/ioapi.h "$m"/unzip.h "$m"/zip.h "$m"/mztools.h "$m"/crypt.h "$m"/iowin32.h \
    "$out/include/minizip/"
  cat >"$out/lib/pkgconfig/minizip.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include/minizip

Name: minizip
Description: Minizip zip file manipulation library
Requires: zlib
Version: $zversion
Libs: -L\${libdir} -lminizip
Cflags: -I\${includedir}
EOF
}

recipe_openssl() {
  local target=mingw
  [ "$arch" = x86_64 ] && target=mingw64
  # Debian's pic patch makes the 32-bit x86 assembly reach its data through an ELF global offset
  # table, which PE objects do not have; the Windows build takes the code without it.
  cp -a "$src/." "$build/"
  if [ -f "$build/debian/patches/pic.patch" ]; then
    patch -s -R -p1 -d "$build" <"$build/debian/patches/pic.patch"
  fi
  # P-256 by the portable code: the x86 assembly's precomputed table is 160 KB of the program,
  # and the few P-256 operations of a handshake (when a server picks that group or signs with
  # it) take milliseconds without it. X25519, the group offered first, is unaffected.
  sed -i -e 's/^\([[:space:]]*\$ECASM_x86\)=.*/\1=/' -e 's/^\([[:space:]]*\$ECDEF_x86\)=.*/\1=/' \
    "$build/crypto/ec/build.info"
  # Only what an HTTPS client of a modern server needs: TLS 1.2 and 1.3 with ECDHE key exchange
  # (X25519 and the NIST curves), RSA, ECDSA and EdDSA certificates, AES-GCM, AES-CBC and
  # ChaCha20-Poly1305, SHA-1 and SHA-2 for certificate chains. Older protocols, finite-field DH,
  # datagram TLS, national and legacy ciphers, certificate transparency, CMS and the rest go
  # (libcurl is built without NTLM, the one user of DES and MD4).
  # no-autoload-config: the program never reads an openssl.cnf from the disk it runs on.
  # no-err: the program never shows OpenSSL's texts (it reports libcurl's error texts), so the
  # tables of error strings go; the codes stay. no-deprecated: neither libcurl nor the program
  # calls an API OpenSSL 3 deprecates. No RFC 3779 address extensions (unused on the web), no
  # asynchronous jobs (for hardware engines), no secure heap (the program never sets one up), no
  # message tracing, no CMAC and no datagram BIOs.
  (cd "$build" && perl ./Configure "$target" no-shared no-module no-dso no-engine \
    no-tests no-autoload-config no-comp no-legacy no-deprecated no-err \
    no-ssl3 no-tls1 no-tls1_1 no-dtls no-dgram no-sctp no-srtp no-nextprotoneg no-psk no-srp \
    no-ct no-cms no-ts no-ocsp no-cmp no-ui-console no-rfc3779 no-async no-secure-memory \
    no-ssl-trace no-multiblock \
    no-idea no-camellia no-aria no-seed no-bf no-cast no-rc2 no-rc4 no-rc5 no-mdc2 \
    no-whirlpool no-rmd160 no-sm2 no-sm3 no-sm4 no-gost no-siphash no-scrypt no-ocb \
    no-ec2m no-dsa no-dh no-des no-md4 no-blake2 no-siv no-cmac no-filenames \
    --prefix="$out" --libdir=lib $base_cflags $c_size_flags >/dev/null)
  make -C "$build" -j"$jobs" build_libs >/dev/null
  make -C "$build" install_dev >/dev/null
  rm -rf "$out/share" "$out/bin"
}

recipe_curl() {
  # HTTP and HTTPS over OpenSSL, nothing else. The Windows certificate store is trusted at run
  # time through CURLSSLOPT_NATIVE_CA, which needs the Win32 crypto API that curl enables on
  # Windows by itself; no CA bundle path is compiled in.
  # The program sets no cookies, forms, credentials (neither for the server nor for the proxy),
  # .netrc, alt-svc or HSTS cache, DNS over HTTPS, option lookup or date conditions, and shows
  # no progress meter, so all of that goes. Proxies stay (the PC's HTTP proxy, tunnelled), and
  # the verbose strings stay: curl_easy_strerror's texts reach the user and the run log.
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLWP_WIN_DEPS_ROOT="$root" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DCMAKE_C_FLAGS="$base_cflags $c_size_flags" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_NTLM=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_USE_SCHANNEL=OFF \
    -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=OFF -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DUSE_WIN32_LDAP=OFF -DENABLE_UNIX_SOCKETS=OFF -DPICKY_COMPILER=OFF \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_CRYPTO_AUTH=ON \
    -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_ALTSVC=ON \
    -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_GETOPTIONS=ON \
    -DCURL_DISABLE_PARSEDATE=ON -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_SHUFFLE_DNS=ON \
    -DCURL_DISABLE_LIBCURL_OPTION=ON >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
  rm -rf "$out/bin" "$out/share"
}

recipe_tinyxml() {
  # TinyXML's own default: without TIXML_USE_STL, which Debian's patch forces in its header.
  # With it, TinyXML reads std::istream (its stream input operators and StreamIn) and includes
  # <iostream>, and that brings libstdc++'s streams and every locale facet for char and wchar_t
  # into the program: 0.8 MB, for input the program never gives it. GNU ld keeps every
  # function of a linked member that has unwind data (the Windows linker script keeps all of
  # .eh_frame), so --gc-sections cannot drop them. The program uses the const char* interface
  # only, which both modes share, as they share the parser.
  cp "$src"/*.cpp "$src"/*.h "$build/"
  patch -s -R -p1 -d "$build" <"$src/debian/patches/enforce-use-stl.patch"
  if grep -q 'define TIXML_USE_STL' "$build/tinyxml.h"; then
    echo "build-win-deps: TinyXML's header still asks for TIXML_USE_STL" >&2
    return 1
  fi
  local f
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    $CXX $base_cflags -c "$build/$f.cpp" -o "$build/$f.o"
  done
  mkdir -p "$out/include" "$out/lib/pkgconfig"
  $AR rcs "$out/lib/libtinyxml.a" "$build"/*.o
  cp "$build/tinyxml.h" "$build/tinystr.h" "$out/include/"
  cat >"$out/lib/pkgconfig/tinyxml.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: TinyXml
Description: simple, small, C++ XML parser
Version: 2.6.2
Libs: -L\${libdir} -ltinyxml
Cflags: -I\${includedir}
EOF
}

recipe_googletest() {
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLWP_WIN_DEPS_ROOT="$root" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

# What each package builds on (its install must be in $root first).
depends_of() {
  case "$1" in
    curl) echo openssl ;;
    *) ;;
  esac
}

# Puts the installs of all packages built for this arch together in $root (hard links: cheap).
assemble_root() {
  local tmp=$archdir/.root.tmp d
  rm -rf "$tmp"
  mkdir -p "$tmp"
  for d in "$archdir"/*/; do
    d=${d%/}
    case "$(basename "$d")" in root|build|.*) continue ;; esac
    [ -f "$d/.stamp" ] || continue
    cp -al "$d/." "$tmp/"
  done
  rm -f "$tmp/.stamp"
  rm -rf "$root"
  mv "$tmp" "$root"
}

declare -A stamp_of=()

ensure() {
  local pkg=$1 dep
  [ -z "${stamp_of[$pkg]:-}" ] || return 0
  for dep in $(depends_of "$pkg"); do ensure "$dep"; done

  local version out stamp
  version=$(source_version "$pkg")
  out=$archdir/$pkg-$version
  stamp=$( {
    echo "$pkg $version $arch $compiler_id $base_cflags $c_size_flags"
    declare -f "recipe_$pkg" fix_pkgconfig
    case "$pkg" in curl|googletest) cat "$toolchain" "$LWP_ROOT/cmake/windows-common.cmake" ;; esac
    for dep in $(depends_of "$pkg"); do echo "${stamp_of[$dep]}"; done
  } | sha256sum | cut -c1-16)

  if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$stamp" ]; then
    stamp_of[$pkg]=$stamp
    return 0
  fi

  local src build
  src=$(fetch_source "$pkg" "$version")
  build=$archdir/build/$pkg
  log "building $pkg $version (takes a while the first time)"
  local started=$SECONDS
  rm -rf "$build" "$out"
  mkdir -p "$build" "$out"
  # Older installs of the same package go, so the root never holds two versions.
  find "$archdir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" ! -path "$out" -exec rm -rf {} +
  local rc
  set +e
  (set -e; recipe_"$pkg")
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    echo "build-win-deps: building $pkg failed (build folder kept: $build)" >&2
    rm -rf "$out"
    return 1
  fi
  fix_pkgconfig "$out"
  echo "$stamp" >"$out/.stamp"
  rm -rf "$build"
  stamp_of[$pkg]=$stamp
  log "built $pkg in $((SECONDS - started)) s"
  assemble_root
}

for pkg in "${wanted[@]}"; do
  case "$pkg" in
    zlib|openssl|curl|tinyxml|googletest) ensure "$pkg" ;;
    *) echo "build-win-deps: unknown package $pkg" >&2; exit 2 ;;
  esac
done
assemble_root
log "ready in $root"
