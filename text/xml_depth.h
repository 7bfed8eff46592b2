// How deeply a document's elements nest, told before the XML parser sees it. The parser descends
// once per level on the thread's stack, so a document of a few hundred thousand levels would
// end the process; every reader refuses one deeper than its own documents ever are.
#pragma once

#include <cstddef>
#include <string_view>

namespace lwp {

// The deepest element nesting of `xml`, counting stops as soon as it passes `limit` (then
// answers limit + 1). Comments, processing instructions, declarations, CDATA sections and quoted
// attribute values are skipped; an unterminated one ends the count. Not a validation: a text the
// parser later refuses may pass.
size_t XmlNestingDepth(std::string_view xml, size_t limit);

inline bool XmlNestsAtMost(std::string_view xml, size_t limit) {
  return XmlNestingDepth(xml, limit) <= limit;
}

}  // namespace lwp
