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
  for (const auto& [code, text] : documented)
    inDocument.insert(code);
  EXPECT_EQ(inDocument, program);
  // 0 means success for both /install and /remove; every other code has one row.
  for (int code : inDocument)
    if (code != kExitSuccess)
      EXPECT_EQ(documented.count(code), 1u) << "code " << code << " documented twice";

  // A check's row begins with the message the window shows, exactly.
  for (const InstallCheck& check : InstallChecks()) {
    auto row = documented.find(check.exitCode);
    ASSERT_NE(row, documented.end()) << check.exitCode;
    const std::string quoted = "\"" + ToUtf8(check.message) + "\"";
    EXPECT_EQ(row->second.rfind(quoted, 0), 0u) << "row " << check.exitCode << ": " << row->second;
  }
}

TEST(TooLittleSpaceMessage, NamesTheReserveInWholeGigabytes) {
  EXPECT_EQ(std::u16string(TooLittleSpaceMessage()), u"安装分区空闲空间必须大于1GB");
}

}  // namespace
}  // namespace lwp
