/*
 * Collects the headers of each answer into a ResponseHeaders, one line per call of WatchHeader. A
 * status line resets the fields, the header lines after it fill them, and the blank line hands the
 * result to the complete callback. That callback can set refuse to stop the transfer there. Values
 * that may be sent back in a later request pass IsHeaderSafe first.
 */
#include "download/response_headers.h"

#include <cstring>
#include <limits>

namespace lwp {

namespace {

constexpr size_t kMaxValidatorBytes = 256;

// Only `header` is lowered, so `name` must be given in lower case.
bool StartsWithName(const std::string& header, const char* name) {
  const size_t n = std::strlen(name);
  if (header.size() < n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    char c = header[i];
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
    if (c != name[i])
      return false;
  }
  return true;
}

// The value after "Name:", without the blanks around it and the line's end.
std::string ValueAfter(const std::string& header, const char* name) {
  size_t begin = std::strlen(name);
  size_t end = header.size();
  while (begin < end && (header[begin] == ' ' || header[begin] == '\t')) ++begin;
  while (end > begin && (header[end - 1] == ' ' || header[end - 1] == '\t' ||
                         header[end - 1] == '\r' || header[end - 1] == '\n'))
    --end;
  return header.substr(begin, end - begin);
}

std::optional<uint64_t> Decimal(const std::string& text) {
  if (text.empty())
    return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    // Checked before multiplying, so the value cannot wrap: the largest number accepted is
    // 18446744073709551609.
    if (c < '0' || c > '9' || value > (std::numeric_limits<uint64_t>::max() - 9) / 10)
      return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

}  // namespace

bool IsHeaderSafe(const std::string& text) {
  if (text.size() > kMaxValidatorBytes)
    return false;
  // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
  // 0x7E).
  for (char c : text)
    if (c < 0x20 || c > 0x7E)
      return false;
  return true;
}

size_t WatchHeader(char* line, size_t size, size_t count, void* context) {
  const size_t total = size * count;
  ResponseHeaders* headers = static_cast<ResponseHeaders*>(context);
  const std::string header(line, total);
  if (StartsWithName(header, "http/")) {
    // The callback belongs to the whole transfer, so it is carried across the reset that drops a
    // redirect's length, validators and refusal.
    auto complete = std::move(headers->complete);
    *headers = ResponseHeaders{};
    headers->complete = std::move(complete);
    const size_t space = header.find(' ');
    if (space != std::string::npos)
      headers->status = long(Decimal(header.substr(space + 1, 3)).value_or(0));
  } else if (header == "\r\n" || header == "\n") {
    if (headers->complete)
      headers->complete(*headers);
    // Returning fewer bytes than were passed makes libcurl abort the transfer.
    if (headers->refuse)
      return 0;
  } else if (StartsWithName(header, "content-length:")) {
    headers->length = Decimal(ValueAfter(header, "content-length:"));
  } else if (StartsWithName(header, "etag:")) {
    std::string tag = ValueAfter(header, "etag:");
    // A weak or unsafe tag is stored as empty, which lets Validator fall back to the date.
    headers->entityTag = IsHeaderSafe(tag) && !StartsWithName(tag, "w/") ? tag : std::string();
  } else if (StartsWithName(header, "accept-ranges:")) {
    headers->acceptsRanges = ValueAfter(header, "accept-ranges:") == "bytes";
  } else if (StartsWithName(header, "content-range:")) {
    headers->contentRange = ValueAfter(header, "content-range:");
  } else if (StartsWithName(header, "last-modified:")) {
    std::string date = ValueAfter(header, "last-modified:");
    headers->lastModified = IsHeaderSafe(date) ? date : std::string();
  }
  return total;
}

}  // namespace lwp
