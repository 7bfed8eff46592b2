# Writes the source that defines BuiltInPublisherKeys() (package/publisher_keys.h) from a file
# of pinned publisher keys, run as a script: cmake -DKEYS_FILE=... -DOUT=... -P publisher_keys.cmake
#
# The keys file holds two lines of 64 hexadecimal digits, the Ed25519 public keys as
# `lwp-publish --new-key` writes them (publisher.pub): first the key in use, then the offline
# backup. Blank lines and lines starting with '#' are skipped. An empty KEYS_FILE pins no key.
set(keys "")
if(KEYS_FILE)
  file(STRINGS "${KEYS_FILE}" lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^[0-9A-Fa-f]+$")
      message(FATAL_ERROR "${KEYS_FILE}: not a key (64 hexadecimal digits): ${line}")
    endif()
    string(LENGTH "${line}" length)
    if(NOT length EQUAL 64)
      message(FATAL_ERROR "${KEYS_FILE}: not a key (64 hexadecimal digits): ${line}")
    endif()
    list(APPEND keys "${line}")
  endforeach()
  list(LENGTH keys count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "${KEYS_FILE}: expected two keys (in use, then backup), found ${count}")
  endif()
endif()

set(body "")
set(names primary backup)
foreach(index 0 1)
  list(GET names ${index} name)
  if(keys)
    list(GET keys ${index} hex)
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "    keys.${name} = PublisherKey{{${bytes}}};\n")
  endif()
endforeach()

set(text "// Written by the build from the pinned publisher keys (cmake/publisher_keys.cmake).
#include \"package/publisher_keys.h\"

namespace lwp {

const PinnedKeys& BuiltInPublisherKeys() {
  static const PinnedKeys pinned = [] {
    PinnedKeys keys;
${body}    return keys;
  }();
  return pinned;
}

}  // namespace lwp
")
# Written only when it changes, so an unchanged key file rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
