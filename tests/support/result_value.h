// A platform result as an optional, for comparing what a call answered with what a test expects:
// EXPECT_EQ(ValueOf(file->Size()), 5u) fails on a failed call as it does on a wrong value.
#pragma once

#include <optional>
#include <utility>

#include "platform/result.h"

namespace lwp {

template <typename T>
std::optional<T> ValueOf(Result<T> result) {
  if (!result)
    return std::nullopt;
  return std::move(*result);
}

}  // namespace lwp
