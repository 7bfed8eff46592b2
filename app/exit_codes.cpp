#include "app/exit_codes.h"

#include "app/messages.h"

namespace lwp {

const std::vector<ExitCodeInfo>& ExitCodeTable() {
  static const std::vector<ExitCodeInfo> table = [] {
    std::vector<ExitCodeInfo> rows;
    // An end the window also shows reads as its message, then the words.
    for (const Outcome& row : Outcomes())
      rows.push_back({row.code, row.text ? std::u16string(row.text) + u" (" + row.meaning + u")"
                                         : std::u16string(row.meaning)});
    return rows;
  }();
  return table;
}

}  // namespace lwp
