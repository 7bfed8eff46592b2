// The framing of the fuzz targets that read several pieces of data from one input: a list of
// fields, each a 16-bit little-endian length followed by that many bytes. The length 0xFFFF
// marks a missing piece (a value that is not there, a request that fails). Input that ends early
// reads as missing fields, so every byte string the fuzzer makes is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lwp::fuzz {

inline constexpr uint16_t kMissingField = 0xFFFF;

class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return position_ >= size_; }

  // The next field; none when it is marked missing or the input has ended.
  std::optional<std::vector<uint8_t>> Next() {
    if (size_ - position_ < 2) {
      position_ = size_;
      return std::nullopt;
    }
    uint16_t length = uint16_t(data_[position_] | data_[position_ + 1] << 8);
    position_ += 2;
    if (length == kMissingField)
      return std::nullopt;
    size_t count = length < size_ - position_ ? length : size_ - position_;
    std::vector<uint8_t> field(data_ + position_, data_ + position_ + count);
    position_ += count;
    return field;
  }

  // One byte outside the field framing (a choice among a few cases); 0 past the end.
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// The writing side, for the seed writer.
inline void AppendField(std::vector<uint8_t>& out,
                        const std::optional<std::vector<uint8_t>>& field) {
  if (!field) {
    out.push_back(0xFF);
    out.push_back(0xFF);
    return;
  }
  size_t length = field->size() < kMissingField ? field->size() : kMissingField - 1;
  out.push_back(uint8_t(length));
  out.push_back(uint8_t(length >> 8));
  out.insert(out.end(), field->begin(), field->begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace lwp::fuzz
