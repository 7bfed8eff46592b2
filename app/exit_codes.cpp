#include "app/exit_codes.h"

#include "app/install_checks.h"

namespace lwp {

const std::vector<ExitCodeInfo>& ExitCodeTable() {
  static const std::vector<ExitCodeInfo> table = [] {
    std::vector<ExitCodeInfo> rows = {
        {kExitSuccess, u"done"},
        {kExitBadCommandLine, u"bad command line"},
        {kExitAnotherCopy, u"another copy of the program is running"},
    };
    // An install's failures read as its message, the one the window would have shown.
    for (const InstallCheck& check : InstallChecks())
      rows.push_back(
          {check.exitCode, std::u16string(check.message) + u" (" + check.meaning + u")"});
    rows.insert(rows.end(), {
                                {kExitRestartFailed, u"installed, but the restart was refused"},
                                {kExitRemoveIncomplete, u"remove: something of ours is left"},
                                {kExitNoStore, u"remove: no boot store could be mounted"},
                            });
    return rows;
  }();
  return table;
}

}  // namespace lwp
