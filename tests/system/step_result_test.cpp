/*
 * Checks how a step's result reads as text and as success or failure, with and without an error
 * code behind it.
 */
#include "system/step_result.h"

#include <gtest/gtest.h>

namespace lwp {
namespace {

TEST(StepResult, TextNamesTheStepAndTheErrorBehindIt) {
  // Rows 5 and 28 show that the text also says which kind of code it is.
  struct Case {
    StepResult result;
    std::u16string text;
  } cases[] = {
      {.result = {}, .text = u""},
      {.result = StepResult::Failed(Step::EntryPartition),
       .text = u"entry writer: RAM disk partition"},
      {.result = StepResult::WindowsError(Step::EntryLoaderObject, 5),
       .text = u"entry writer: loader object (Windows error 5)"},
      {.result = StepResult::TransferError(Step::DownloadTransfer, 28),
       .text = u"download: transfer (transfer error 28)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.result.Text());
}

TEST(StepResult, AWindowsFailureWithoutACodeStillFails) {
  EXPECT_TRUE(StepResult::From(Step::StoreMount, Result<>()));
  // Code 0 normally means success, so the conversion has to put a nonzero code in its place or the
  // failure would be lost.
  StepResult failed = StepResult::From(Step::StoreMount, Fail(0));
  EXPECT_FALSE(failed);
  EXPECT_NE(0u, failed.code());
}

}  // namespace
}  // namespace lwp
