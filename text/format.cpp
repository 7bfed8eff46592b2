/*
 * Expands printf-style formats over UTF-16 text without handing the caller's buffer to the C
 * library. FormatInto walks the format once, takes one argument for each conversion other than
 * "%%", renders it as a string and sends it through PutPadded to a Sink. The Sink counts every
 * unit but stores only those that fit, so one pass yields both the cut text and the full length.
 * Format relies on that count: it runs FormatInto once to measure and again to fill.
 */
#include "text/format.h"

#include <cstdio>
#include <string>

namespace lwp {

// kind_ tells which union member was set, so each case reads only that one. Text has no numeric
// value and gives 0; a double loses its fraction, 2.9 becoming 2.
long long FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::Signed:
      return i_;
    case Kind::Unsigned:
      return static_cast<long long>(u_);
    case Kind::Double:
      return static_cast<long long>(d_);
    case Kind::Unit:
      return c_;
    case Kind::Text:
      return 0;
  }
  return 0;
}

unsigned long long FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<unsigned long long>(i_);
    case Kind::Unsigned:
      return u_;
    case Kind::Double:
      return static_cast<unsigned long long>(d_);
    case Kind::Unit:
      return c_;
    case Kind::Text:
      return 0;
  }
  return 0;
}

double FormatArg::AsDouble() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<double>(i_);
    case Kind::Unsigned:
      return static_cast<double>(u_);
    case Kind::Double:
      return d_;
    case Kind::Unit:
      return c_;
    case Kind::Text:
      return 0;
  }
  return 0;
}

char16_t FormatArg::AsUnit() const {
  if (kind_ == Kind::Unit)
    return c_;
  return static_cast<char16_t>(AsSigned());
}

namespace {

// Collects output, counting everything but storing only what fits before the terminator.
class Sink {
 public:
  Sink(char16_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Put(char16_t c) {
    // Keeps the last slot for the NUL. The sum stands on the left because capacity_ - 1 would wrap
    // when capacity_ is 0.
    if (buffer_ && length_ + 1 < capacity_)
      buffer_[length_] = c;
    ++length_;
  }
  void PutAscii(const char* s) {
    for (; *s; ++s) Put(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  }
  void Finish() {
    if (!buffer_ || capacity_ == 0)
      return;
    buffer_[length_ < capacity_ ? length_ : capacity_ - 1] = 0;
  }
  size_t length() const { return length_; }

 private:
  char16_t* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

struct Directive {
  bool leftAlign = false;
  bool zeroPad = false;
  int width = 0;
  // -1 means no precision was given, which differs from 0: %f then prints six decimals and %s is
  // not cut.
  int precision = -1;
};

void Pad(Sink& out, int count, char16_t c) {
  for (int i = 0; i < count; ++i) out.Put(c);
}

void PutPadded(Sink& out, const std::u16string& body, const Directive& directive, bool numeric) {
  int padding = directive.width - static_cast<int>(body.size());
  if (padding <= 0) {
    for (char16_t c : body) out.Put(c);
    return;
  }
  if (directive.leftAlign) {
    for (char16_t c : body) out.Put(c);
    Pad(out, padding, u' ');
  } else if (directive.zeroPad && numeric) {
    size_t i = 0;
    // The sign goes out ahead of the zeros: -42 under %06d has 3 units of padding and becomes
    // -00042.
    if (!body.empty() && (body[0] == u'-' || body[0] == u'+'))
      out.Put(body[i++]);
    Pad(out, padding, u'0');
    for (; i < body.size(); ++i) out.Put(body[i]);
  } else {
    Pad(out, padding, u' ');
    for (char16_t c : body) out.Put(c);
  }
}

std::u16string Widen(const char* s) {
  std::u16string r;
  for (; *s; ++s) r.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return r;
}

}  // namespace

int FormatInto(char16_t* buffer, size_t capacity, const char16_t* format,
               std::initializer_list<FormatArg> args) {
  Sink out(buffer, capacity);
  auto next = args.begin();
  // Yields null once the arguments run out; the conversions below then print 0, empty text or, for
  // %c, a NUL unit.
  auto take = [&]() -> const FormatArg* { return next != args.end() ? &*next++ : nullptr; };

  for (const char16_t* p = format ? format : u""; *p; ++p) {
    if (*p != u'%') {
      out.Put(*p);
      continue;
    }
    ++p;
    if (*p == u'%' || !*p) {  // "%%", or a lone '%' at the end kept as it stands
      out.Put(u'%');
      if (!*p)
        break;
      continue;
    }
    Directive directive;
    // Flags are read before the width, so in %08X the 0 sets zeroPad and the 8 alone is the width.
    for (;; ++p) {
      if (*p == u'-')
        directive.leftAlign = true;
      else if (*p == u'0')
        directive.zeroPad = true;
      else
        break;
    }
    while (*p >= u'0' && *p <= u'9') directive.width = directive.width * 10 + (*p++ - u'0');
    if (*p == u'.') {
      ++p;
      directive.precision = 0;
      while (*p >= u'0' && *p <= u'9')
        directive.precision = directive.precision * 10 + (*p++ - u'0');
    }
    while (*p == u'l' || *p == u'h' || *p == u'I' || *p == u'6' || *p == u'4') ++p;  // sizes
    if (!*p) {
      out.Put(u'%');
      break;
    }

    // Taken before the conversion letter is looked at, so an unknown one uses up an argument too.
    const FormatArg* arg = take();
    // The longest double at six decimals takes 317 characters with its sign; a result too long for
    // the array is cut by snprintf.
    char narrow[512];
    switch (*p) {
      case u'd':
      case u'i':
        std::snprintf(narrow, sizeof narrow, "%lld", arg ? arg->AsSigned() : 0LL);
        PutPadded(out, Widen(narrow), directive, true);
        break;
      case u'u':
        std::snprintf(narrow, sizeof narrow, "%llu", arg ? arg->AsUnsigned() : 0ULL);
        PutPadded(out, Widen(narrow), directive, true);
        break;
      case u'X':
      case u'x':
        std::snprintf(narrow, sizeof narrow, *p == u'X' ? "%llX" : "%llx",
                      arg ? arg->AsUnsigned() : 0ULL);
        PutPadded(out, Widen(narrow), directive, true);
        break;
      case u'f':
        std::snprintf(narrow, sizeof narrow, "%.*f",
                      directive.precision < 0 ? 6 : directive.precision,
                      arg ? arg->AsDouble() : 0.0);
        PutPadded(out, Widen(narrow), directive, true);
        break;
      case u'c':
        PutPadded(out, std::u16string(1, arg ? arg->AsUnit() : u'\0'), directive, false);
        break;
      case u's': {
        std::u16string text = arg ? arg->AsText() : u"";
        // Cut first and padded after: %5.3s turns abcdef into two spaces and abc.
        if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision))
          text.resize(directive.precision);
        PutPadded(out, text, directive, false);
        break;
      }
      default:  // unknown conversion: copy it as it stands
        out.Put(u'%');
        out.Put(*p);
        break;
    }
  }
  out.Finish();
  return static_cast<int>(out.length());
}

std::u16string Format(const char16_t* format, std::initializer_list<FormatArg> args) {
  int length = FormatInto(nullptr, 0, format, args);
  // One unit more than the text, for the terminator FormatInto writes; the resize below drops it
  // again. Both passes must see the same format and arguments, or the measured length would not
  // match.
  std::u16string result(static_cast<size_t>(length) + 1, u'\0');
  FormatInto(result.data(), result.size(), format, args);
  result.resize(static_cast<size_t>(length));
  return result;
}

}  // namespace lwp
