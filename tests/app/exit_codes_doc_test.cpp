// The exit codes a deployment script reads are documented in docs/command-line.md by hand; the
// program's own list is made from the install checks. A code added, dropped or renumbered on
// one side only would send a script down the wrong branch, so the two are held together here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/exit_codes.h"
#include "app/install_checks.h"
#include "app/messages.h"
#include "tests/support/machine.h"
#include "text/wide.h"

namespace lwp {
namespace {

// Every row of the document's tables whose first cell is a number: code -> the rest of the row.
std::multimap<int, std::string> DocumentedCodes() {
  std::ifstream in(SourceDir() + "/docs/command-line.md");
  EXPECT_TRUE(in) << "docs/command-line.md not found";
  std::multimap<int, std::string> rows;
  const std::regex row(R"(^\| (\d+) \| (.*)$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, row))
      rows.emplace(std::stoi(m[1]), m[2]);
  return rows;
}

TEST(ExitCodeDocument, ListsExactlyTheProgramsCodesWithTheirMessages) {
  const std::multimap<int, std::string> documented = DocumentedCodes();
  std::set<int> program;
  for (const ExitCodeInfo& info : ExitCodeTable())
    EXPECT_TRUE(program.insert(info.code).second) << "code " << info.code << " listed twice";

  std::set<int> inDocument;
  for (const auto& [code, text] : documented) inDocument.insert(code);
  EXPECT_EQ(inDocument, program);
  // 0 means success for both /install and /remove; every other code has one row.
  for (int code : inDocument)
    if (code != kExitSuccess)
      EXPECT_EQ(documented.count(code), 1u) << "code " << code << " documented twice";

  // An end the window shows has a row that begins with its text, exactly; every check has one.
  for (const Outcome& outcome : Outcomes()) {
    if (!outcome.text)
      continue;
    auto row = documented.find(outcome.code);
    ASSERT_NE(row, documented.end()) << outcome.code;
    const std::string quoted = "\"" + ToUtf8(outcome.text) + "\"";
    EXPECT_EQ(row->second.rfind(quoted, 0), 0u) << "row " << outcome.code << ": " << row->second;
  }
  for (const InstallCheck& check : InstallChecks())
    EXPECT_NE(check.message(), nullptr) << check.exitCode;
}

TEST(Outcomes, TheSpaceMessageNamesTheReserveAndAFailedDownloadPicksByItsStep) {
  EXPECT_EQ(std::u16string(OutcomeOf(kExitTooLittleSpace).text), u"安装分区空闲空间必须大于1GB");
  EXPECT_EQ(OutcomeOfFailure(StepResult::Failed(Step::DownloadNoRoom), kExitDownloadFailed).code,
            kExitTooLittleSpace);
  EXPECT_EQ(OutcomeOfFailure(StepResult::Failed(Step::DownloadFreeSpace), kExitDownloadFailed).code,
            kExitFreeSpaceUnknown);
  EXPECT_EQ(OutcomeOfFailure(StepResult::Failed(Step::DownloadTransfer), kExitDownloadFailed).code,
            kExitDownloadFailed);
}

}  // namespace
}  // namespace lwp
