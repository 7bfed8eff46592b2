/*
 * Finds the deepest element nesting in one forward scan without recursion, so deep input costs
 * time but no stack. Each '<' is classified by what follows it: skipped constructs move the
 * position on, end tags lower the depth and start tags raise it. "<a><b/><c></c></a>" gives 2,
 * since b closes itself.
 */
#include "text/xml_depth.h"

namespace lwp {

namespace {

// Moves `at` past the next `end`; false when there is none.
bool SkipPast(std::string_view xml, size_t& at, std::string_view end) {
  size_t found = xml.find(end, at);
  if (found == std::string_view::npos)
    return false;
  at = found + end.size();
  return true;
}

}  // namespace

size_t XmlNestingDepth(std::string_view xml, size_t limit) {
  size_t depth = 0, deepest = 0, at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    std::string_view rest = xml.substr(at);
    // Comments and CDATA are tested before the general "<!", as they may hold a '>' that does not
    // end them.
    if (rest.starts_with("<!--")) {
      at += 4;
      if (!SkipPast(xml, at, "-->"))
        break;
    } else if (rest.starts_with("<![CDATA[")) {
      at += 9;
      if (!SkipPast(xml, at, "]]>"))
        break;
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      at += 2;
      if (!SkipPast(xml, at, ">"))
        break;
    } else if (rest.starts_with("</")) {
      at += 2;
      // A stray end tag must not wrap the unsigned depth.
      if (depth > 0)
        --depth;
      if (!SkipPast(xml, at, ">"))
        break;
    } else {
      // A start tag: up to its '>', past quoted values that may hold one.
      ++at;
      char quote = 0;
      bool closed = false, empty = false;
      for (; at < xml.size(); ++at) {
        char c = xml[at];
        if (quote) {
          if (c == quote)
            quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          empty = xml[at - 1] == '/';
          closed = true;
          ++at;
          break;
        }
      }
      if (!closed)
        break;
      if (!empty && ++depth > deepest) {
        deepest = depth;
        if (deepest > limit)
          return limit + 1;
      }
    }
  }
  return deepest;
}

}  // namespace lwp
