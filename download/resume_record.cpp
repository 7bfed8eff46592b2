/*
 * Stores and reloads the small text record that allows a partial download to continue.
 * WriteResumeRecord picks the form by whether the record has a size, and ReadResumeRecord by the
 * first line. Reading is all or nothing: an unknown, repeated or cut-off line yields no record.
 * Both directions share the size limit for ranges, IsHttps and IsHeaderSafe, so a change to one
 * side's rules has to be matched on the other.
 */
#include "download/resume_record.h"

#include <charconv>
#include <vector>

#include "download/response_headers.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/package_folder.h"

namespace lwp {

namespace {

// Both first lines must stay equally long, because the reader skips either one by the length of
// this one.
constexpr char kHeader[] = "localwinpe resume 1\n";
constexpr char kRangesHeader[] = "localwinpe resume 2\n";
// Room for a few thousand whole ranges: the units of a download merge as they complete, so a
// real record holds far fewer.
constexpr uint32_t kMaxRecordBytes = 256 * 1024;

// A decimal number with nothing around it.
std::optional<uint64_t> Number(const std::string& text) {
  uint64_t value = 0;
  // 20 digits are the most a uint64_t can need; from_chars reports a 20-digit number that is still
  // too large. Refusing leading zeros leaves one spelling per number, so "0" passes and "007" does
  // not.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool IsHttps(const std::string& url) {
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return scheme == "https://" && url.size() > 8;
}

}  // namespace

std::u16string ResumeRecordPath(const std::u16string& file) {
  return file + u".resume";
}

std::optional<ResumeRecord> ReadResumeRecord(const std::u16string& file) {
  Result<std::unique_ptr<Handle>> handle = OpenPackageFile(
      ResumeRecordPath(file), win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!handle)
    return std::nullopt;
  Result<uint64_t> size = (*handle)->Size();
  // Checked before the allocation, so an oversized file is never loaded, and the size fits the
  // uint32_t used for the read.
  if (!size || *size > kMaxRecordBytes)
    return std::nullopt;
  std::string text(size_t(*size), '\0');
  Result<uint32_t> got =
      (*handle)->ReadInto(reinterpret_cast<uint8_t*>(text.data()), uint32_t(text.size()));
  if (!got || *got != text.size())
    return std::nullopt;
  const bool ranges = text.rfind(kRangesHeader, 0) == 0;
  if (!ranges && text.rfind(kHeader, 0) != 0)
    return std::nullopt;
  ResumeRecord record;
  bool haveUrl = false, haveValidator = false, haveFrom = false;
  std::vector<ByteRange> whole;
  size_t at = sizeof kHeader - 1;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Each line must end in a line break, so a record cut off in the middle of a line is refused.
    if (end == std::string::npos)
      return std::nullopt;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // The have flags make a second line of the same kind fall through to the final else, which
    // refuses the record. Only "whole" lines may repeat.
    if (line.rfind("url ", 0) == 0 && !haveUrl) {
      record.url = line.substr(4);
      haveUrl = true;
    } else if (line.rfind("validator ", 0) == 0 && !haveValidator) {
      record.validator = line.substr(10);
      haveValidator = true;
    } else if (ranges && line.rfind("from ", 0) == 0 && !haveFrom) {
      record.from = line.substr(5);
      haveFrom = true;
    } else if (ranges && line.rfind("size ", 0) == 0 && !record.size) {
      // Size stays unset in the first form, which is how a caller can tell a prefix record from a
      // ranges record.
      record.size = Number(line.substr(5));
      if (!record.size)
        return std::nullopt;
    } else if (ranges && line.rfind("whole ", 0) == 0) {
      const std::string pair = line.substr(6);
      const size_t space = pair.find(' ');
      if (space == std::string::npos)
        return std::nullopt;
      std::optional<uint64_t> begin = Number(pair.substr(0, space));
      std::optional<uint64_t> finish = Number(pair.substr(space + 1));
      if (!begin || !finish)
        return std::nullopt;
      whole.push_back({*begin, *finish});
    } else {
      return std::nullopt;
    }
  }
  if (!haveUrl || !haveValidator || record.validator.empty() || !IsHeaderSafe(record.validator))
    return std::nullopt;
  if (ranges) {
    if (!haveFrom || !IsHttps(record.from) || !record.size)
      return std::nullopt;
    // Checked after the loop because the size line may come after the "whole" lines.
    std::optional<WholeRanges> checked = WholeRanges::FromList(whole, *record.size);
    if (!checked)
      return std::nullopt;
    record.whole = std::move(*checked);
  }
  return record;
}

bool WriteResumeRecord(const std::u16string& file, const ResumeRecord& record) {
  // A line break inside the URL would end its line early and let the rest be read as another
  // field.
  if (record.url.find('\n') != std::string::npos || !IsHeaderSafe(record.validator))
    return false;
  std::string text;
  if (record.size) {
    if (record.from.find('\n') != std::string::npos || !IsHttps(record.from))
      return false;
    text = kRangesHeader + ("url " + record.url + "\n") + ("validator " + record.validator + "\n") +
           ("from " + record.from + "\n") + ("size " + std::to_string(*record.size) + "\n");
    for (const ByteRange& range : record.whole.List())
      text += "whole " + std::to_string(range.begin) + " " + std::to_string(range.end) + "\n";
    // The same limit the reader applies: a larger record could be written but never read back.
    if (text.size() > kMaxRecordBytes)
      return false;
  } else {
    text = kHeader + ("url " + record.url + "\n") + ("validator " + record.validator + "\n");
  }
  // CREATE_ALWAYS empties an existing record, so the checks above come first: a refused record
  // leaves the old one in place.
  Result<std::unique_ptr<Handle>> handle =
      OpenPackageFile(ResumeRecordPath(file), win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_);
  if (!handle)
    return false;
  Result<uint32_t> written =
      (*handle)->Write(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  // A short write counts as failure and skips the flush.
  return written && *written == text.size() && (*handle)->Flush();
}

Result<> DeleteResumeRecord(const std::u16string& file) {
  return DeletePackageFile(ResumeRecordPath(file));
}

}  // namespace lwp
