// The text handed to the XML parser (TinyXML), for every document the program reads.
//
// The parser takes the length a UTF-8 lead byte announces on trust: a lead byte just before the
// end of the text steps it over the terminating NUL and on into whatever memory follows. The copy
// made here ends in more NULs than any such step can skip, so every read stays inside it and the
// parse ends where the text does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lwp {

inline constexpr size_t kXmlTextPadding = 8;

inline std::string XmlParserText(std::string_view xml) {
  std::string text;
  text.reserve(xml.size() + kXmlTextPadding);
  text.append(xml);
  text.append(kXmlTextPadding, '\0');
  return text;
}

}  // namespace lwp
