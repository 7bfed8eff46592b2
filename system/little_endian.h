// Little-endian numbers as fields of packed on-disk and device structures: each field is its
// bytes, so a structure made of them has alignment 1, no padding, and the same bytes on every
// target whatever its own byte order. Structures are read from and written to buffers whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace lwp {

template <typename T>
class LittleEndian {
  static_assert(std::is_unsigned_v<T>);

 public:
  constexpr LittleEndian() = default;
  constexpr LittleEndian(T value) { *this = value; }

  constexpr LittleEndian& operator=(T value) {
    for (size_t i = 0; i < sizeof(T); ++i) bytes_[i] = uint8_t(value >> (8 * i));
    return *this;
  }
  constexpr operator T() const {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= T(T(bytes_[i]) << (8 * i));
    return value;
  }

 private:
  uint8_t bytes_[sizeof(T)] = {};
};

using Le16 = LittleEndian<uint16_t>;
using Le32 = LittleEndian<uint32_t>;
using Le64 = LittleEndian<uint64_t>;

static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && sizeof(Le64) == 8);
static_assert(alignof(Le64) == 1);

// A packed structure copied out of `size` bytes; none when they are fewer than the structure.
template <typename T>
std::optional<T> ReadPacked(const uint8_t* bytes, size_t size) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1);
  if (!bytes || size < sizeof(T))
    return std::nullopt;
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// The bytes of a packed structure, as a registry write or a comparison takes them.
template <typename T>
const uint8_t* BytesOf(const T& value) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1);
  return reinterpret_cast<const uint8_t*>(&value);
}

}  // namespace lwp
