// A store file as an independent reader (python3-hivex) sees it: every key and value, sorted, for
// comparing stores key for key.
#pragma once

#include <string>
#include <vector>

namespace lwp {

std::vector<std::string> TreeLines(const std::string& hostFile);

}  // namespace lwp
