# Settings shared by the Windows toolchain files: where the third-party libraries built by
# scripts/build-win-deps.sh live, and a static link, so that the program is one exe whose imports
# are system DLLs only.
#
# The libraries' root is, in this order: -DLWP_WIN_DEPS_ROOT=..., $LWP_WIN_DEPS, or the cache
# folder the script fills ($LWP_CACHE or $XDG_CACHE_HOME/localwinpe or ~/.cache/localwinpe, then
# win-deps/<arch>/root).
set(_lwp_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

if(NOT LWP_WIN_DEPS_ROOT)
  if(DEFINED ENV{LWP_WIN_DEPS} AND NOT "$ENV{LWP_WIN_DEPS}" STREQUAL "")
    set(LWP_WIN_DEPS_ROOT "$ENV{LWP_WIN_DEPS}")
  else()
    if(DEFINED ENV{LWP_CACHE} AND NOT "$ENV{LWP_CACHE}" STREQUAL "")
      set(_lwp_cache "$ENV{LWP_CACHE}")
    elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
      set(_lwp_cache "$ENV{XDG_CACHE_HOME}/localwinpe")
    else()
      set(_lwp_cache "$ENV{HOME}/.cache/localwinpe")
    endif()
    set(LWP_WIN_DEPS_ROOT "${_lwp_cache}/win-deps/${CMAKE_SYSTEM_PROCESSOR}/root")
  endif()
endif()
# try_compile projects read the toolchain again; hand them the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LWP_WIN_DEPS_ROOT)

# Our libraries first: they are the ones built for this program (static, our feature set).
set(CMAKE_FIND_ROOT_PATH ${LWP_WIN_DEPS_ROOT} /usr/${_lwp_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS ON)

# The root plays the part /usr plays on the host: its headers and libraries are found by name
# (<tinyxml.h>, <minizip/unzip.h>, -ltinyxml) without further configuration.
if(EXISTS "${LWP_WIN_DEPS_ROOT}/include")
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${LWP_WIN_DEPS_ROOT}/include")
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${LWP_WIN_DEPS_ROOT}/include")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${LWP_WIN_DEPS_ROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# libcurl is static: its header must not ask for DLL imports.
set(CMAKE_C_FLAGS_INIT "-DCURL_STATICLIB")
set(CMAKE_CXX_FLAGS_INIT "-DCURL_STATICLIB")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections -L${LWP_WIN_DEPS_ROOT}/lib")
