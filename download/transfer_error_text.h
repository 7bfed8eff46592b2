// A failed step said in words for the run log: the step, its code, and for a transfer the
// transfer library's own description of its code ("Timeout was reached").
#pragma once

#include <string>

#include "system/step_result.h"

namespace lwp {

std::u16string DescribeFailure(const StepResult& result);

}  // namespace lwp
