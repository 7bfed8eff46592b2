// Parses a manifest written in plain XML the way the program reads a stored one: scrambled first.
#pragma once

#include <string>

#include "package/manifest.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {

inline bool Parse(TiXmlDocument& document, const std::string& plain) {
  const std::string stored = ScrambleManifest(plain);
  return ParseScrambledBuffer(document, reinterpret_cast<const uint8_t*>(stored.data()),
                              stored.size());
}

}  // namespace lwp
