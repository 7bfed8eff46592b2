// FormatToBuffer: printf-style formatting of UTF-16 text into a fixed buffer, never past its end.
//
// Conversions: %s (UTF-16 text), %c (one UTF-16 unit), %d %u %X %x (32-bit integers, also
// 64-bit ones passed as such), %f with precision (%.2f), %% — with the flags '-' and '0' and a
// field width. Text that does not fit is cut at the buffer's last unit, which always holds the NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace lwp {

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Double, Text, Unit };
  FormatArg(int v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(long v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(long long v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(double v) : kind_(Kind::Double), d_(v) {}
  FormatArg(float v) : kind_(Kind::Double), d_(v) {}
  FormatArg(char16_t v) : kind_(Kind::Unit), c_(v) {}
  FormatArg(const char16_t* v) : kind_(Kind::Text), s_(v) {}
  FormatArg(const std::u16string& v) : kind_(Kind::Text), s_(v.c_str()) {}

  Kind kind() const { return kind_; }
  long long AsSigned() const;
  unsigned long long AsUnsigned() const;
  double AsDouble() const;
  const char16_t* AsText() const { return kind_ == Kind::Text && s_ ? s_ : u""; }
  char16_t AsUnit() const;

 private:
  Kind kind_;
  union {
    long long i_;
    unsigned long long u_;
    double d_;
    const char16_t* s_;
    char16_t c_;
  };
};

// Formats into buffer[0..capacity-1]; answers the length the whole text would have had (so a
// result >= capacity means the text was cut). capacity 0 writes nothing.
int FormatInto(char16_t* buffer, size_t capacity, const char16_t* format,
               std::initializer_list<FormatArg> args);

template <size_t N>
int FormatToBuffer(char16_t (&buffer)[N], const char16_t* format,
                   std::initializer_list<FormatArg> args = {}) {
  static_assert(N > 0);
  return FormatInto(buffer, N, format, args);
}

// The same formatting into a growing string (for code that has no fixed buffer).
std::u16string Format(const char16_t* format, std::initializer_list<FormatArg> args = {});

}  // namespace lwp
