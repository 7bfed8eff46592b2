// The byte ranges of a file fetched in pieces: which are whole on the disk, which are still
// missing, the work units the missing ones are cut into, and the check of the Content-Range a
// server answers a range request with.
//
// A range is [begin, end): `end` is one past its last byte, so an empty range has begin == end.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lwp {

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;

  uint64_t Length() const { return end - begin; }
  bool operator==(const ByteRange&) const = default;
};

// Ranges in order, none empty, none touching or overlapping another: the one form in which the
// resume record keeps them and in which two lists can be compared.
class WholeRanges {
 public:
  WholeRanges() = default;
  // Empty when `ranges` is not in that form or passes `size`: a record that claims bytes a file
  // of that size cannot have is not believed at all.
  static std::optional<WholeRanges> FromList(const std::vector<ByteRange>& ranges, uint64_t size);

  // Merges `range` in (an empty one changes nothing).
  void Add(ByteRange range);
  const std::vector<ByteRange>& List() const { return ranges_; }
  uint64_t Bytes() const;
  // What of [0, size) no range covers, in order.
  std::vector<ByteRange> Missing(uint64_t size) const;

 private:
  std::vector<ByteRange> ranges_;
};

// The missing ranges cut into units of at most `unitBytes` (at least one byte each), in order:
// connections take them from the front as they free up, so a slow one holds up at most one unit.
std::deque<ByteRange> SplitIntoUnits(const std::vector<ByteRange>& missing, uint64_t unitBytes);

// The value of the Range header asking for `range` ("first-last"); `range` must not be empty.
std::string RangeRequest(ByteRange range);

// Whether a Content-Range value is exactly "bytes <first>-<last>/<size>" for `asked` and the
// whole size `size` (blanks around it allowed, nothing else: no "*", no other unit, no
// leading zeros or signs).
bool ContentRangeMatches(const std::string& value, ByteRange asked, uint64_t size);

}  // namespace lwp
