/*
 * Brings byte ranges into one sorted, disjoint form and turns the gaps between them into requests.
 * Ranges enter through FromList, which refuses a list not already in that form, or through Add,
 * which merges them into it. Missing relies on that order to find the gaps in one walk, and
 * SplitIntoUnits cuts them up. ContentRangeMatches builds its expected text with RangeRequest, so
 * both sides turn the exclusive end into a last byte alike.
 */
#include "download/range_plan.h"

#include <algorithm>

namespace lwp {

std::optional<WholeRanges> WholeRanges::FromList(const std::vector<ByteRange>& ranges,
                                                 uint64_t size) {
  WholeRanges whole;
  for (const ByteRange& range : ranges) {
    if (range.begin >= range.end || range.end > size)
      return std::nullopt;
    // Touching counts as out of form too: {0,10} then {10,20} is refused, since Add would have
    // stored {0,20}.
    if (!whole.ranges_.empty() && range.begin <= whole.ranges_.back().end)
      return std::nullopt;
    whole.ranges_.push_back(range);
  }
  return whole;
}

void WholeRanges::Add(ByteRange range) {
  if (range.begin >= range.end)
    return;
  std::vector<ByteRange> merged;
  merged.reserve(ranges_.size() + 1);
  bool placed = false;
  for (const ByteRange& have : ranges_) {
    // Both comparisons are strict, so ranges that merely touch reach the merge: {0,10} with
    // {10,20} added grows to {0,20}, which later entries are then compared with.
    if (have.end < range.begin) {
      merged.push_back(have);
    } else if (range.end < have.begin) {
      if (!placed) {
        merged.push_back(range);
        placed = true;
      }
      merged.push_back(have);
    } else {
      // Touching or overlapping: the two become one.
      range.begin = std::min(range.begin, have.begin);
      range.end = std::max(range.end, have.end);
    }
  }
  if (!placed)
    merged.push_back(range);
  ranges_ = std::move(merged);
}

uint64_t WholeRanges::Bytes() const {
  uint64_t total = 0;
  for (const ByteRange& range : ranges_) total += range.Length();
  return total;
}

std::vector<ByteRange> WholeRanges::Missing(uint64_t size) const {
  std::vector<ByteRange> missing;
  uint64_t at = 0;
  for (const ByteRange& range : ranges_) {
    if (range.begin >= size)
      break;
    if (range.begin > at)
      missing.push_back({at, range.begin});
    at = std::max(at, range.end);
  }
  if (at < size)
    missing.push_back({at, size});
  return missing;
}

std::deque<ByteRange> SplitIntoUnits(const std::vector<ByteRange>& missing, uint64_t unitBytes) {
  unitBytes = std::max<uint64_t>(unitBytes, 1);
  std::deque<ByteRange> units;
  for (const ByteRange& range : missing) {
    for (uint64_t at = range.begin; at < range.end;) {
      // Comparing the remainder keeps at + unitBytes from overflowing. {0,10} in units of 4 gives
      // {0,4}, {4,8}, {8,10}.
      const uint64_t end = range.end - at > unitBytes ? at + unitBytes : range.end;
      units.push_back({at, end});
      at = end;
    }
  }
  return units;
}

std::string RangeRequest(ByteRange range) {
  return std::to_string(range.begin) + "-" + std::to_string(range.end - 1);
}

bool ContentRangeMatches(const std::string& value, ByteRange asked, uint64_t size) {
  if (asked.begin >= asked.end)
    return false;
  size_t begin = 0, end = value.size();
  while (begin < end && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
  while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
  const std::string expected = "bytes " + RangeRequest(asked) + "/" + std::to_string(size);
  return value.compare(begin, end - begin, expected) == 0;
}

}  // namespace lwp
