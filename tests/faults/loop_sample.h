// How much of a loop runs, and how many runs go at once. The host build tries every trial its
// loop chooses. Under the sanitizers each run costs several times as much, so each loop runs a
// fixed-size sample drawn from its trials by a seed that the loop prints (the same every run);
// LWP_LOOP_SEED=N draws another, LWP_LOOPS_WHOLE=1 runs every trial there too (docs/testing.md).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lwp {

struct LoopSample {
  bool whole = true;
  uint64_t seed = 0;
  size_t size = 0;  // trials kept when not whole

  // "every trial" or "a sample of 40 (seed 123; LWP_LOOP_SEED=123 repeats it, LWP_LOOPS_WHOLE=1
  // runs all)".
  std::string Text() const;

  // Keeps a sample of `trials` (every one when whole), in their order.
  template <typename Trial>
  void Apply(std::vector<Trial>& trials) const {
    if (whole || trials.size() <= size)
      return;
    std::vector<size_t> picks(trials.size());
    for (size_t i = 0; i < picks.size(); ++i) picks[i] = i;
    std::mt19937_64 random(seed);
    std::shuffle(picks.begin(), picks.end(), random);
    picks.resize(size);
    std::sort(picks.begin(), picks.end());
    std::vector<Trial> kept;
    for (size_t i : picks) kept.push_back(std::move(trials[i]));
    trials = std::move(kept);
  }
};

// The sample of this build: whole in the host build, `sanitizedSize` trials under the sanitizers.
LoopSample ChooseLoopSample(size_t sanitizedSize);

// How many runs of a loop go at once: the jobs the test command allows (LWP_JOBS), at most the
// processors, at least one. The loop tests take that many of ctest's slots.
int LoopWorkers();

}  // namespace lwp
