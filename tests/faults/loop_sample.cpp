/*
 * Decides from the build and the environment how many of a loop's trials run and how many run at
 * once. ChooseLoopSample only fixes the choice and its seed; cutting the trial list is a separate
 * step for the caller.
 */
#include "tests/faults/loop_sample.h"

#include <cstdlib>
#include <thread>

namespace lwp {

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The test command runs the same sample every time, so a red run is repeated by running it again.
constexpr uint64_t kFixedSeed = 1;

// Unset, empty and exactly "0" are off; other text, even "no", is on.
bool EnvFlag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string(value) != "0";
}

}  // namespace

std::string LoopSample::Text() const {
  if (whole)
    return "every trial";
  const std::string s = std::to_string(seed);
  return "a sample of " + std::to_string(size) + " (seed " + s + "; LWP_LOOP_SEED=" + s +
         " repeats it, LWP_LOOPS_WHOLE=1 runs all)";
}

LoopSample ChooseLoopSample(size_t sanitizedSize) {
  LoopSample sample;
  sample.whole = !kSanitized || EnvFlag("LWP_LOOPS_WHOLE");
  sample.size = sanitizedSize;
  // Text that does not begin with a number gives seed 0, not the fixed seed.
  if (const char* seed = std::getenv("LWP_LOOP_SEED"); seed && *seed)
    sample.seed = std::strtoull(seed, nullptr, 10);
  else
    sample.seed = kFixedSeed;
  return sample;
}

int LoopWorkers() {
  int jobs = 2;
  if (const char* value = std::getenv("LWP_JOBS"); value && std::atoi(value) > 0)
    jobs = std::atoi(value);
  // This is 0 when the count is unknown, and then sets no limit; LWP_JOBS=16 on 8 processors gives
  // 8.
  const int processors = int(std::thread::hardware_concurrency());
  if (processors > 0)
    jobs = std::min(jobs, processors);
  return std::max(jobs, 1);
}

}  // namespace lwp
