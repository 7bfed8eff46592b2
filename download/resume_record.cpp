#include "download/resume_record.h"

#include <vector>

#include "download/response_headers.h"
#include "platform/platform.h"
#include "system/package_folder.h"

namespace lwp {

namespace {

constexpr char kHeader[] = "localwinpe resume 1\n";
constexpr uint32_t kMaxRecordBytes = 4096;

}  // namespace

std::u16string ResumeRecordPath(const std::u16string& file) {
  return file + u".resume";
}

std::optional<ResumeRecord> ReadResumeRecord(const std::u16string& file) {
  Opened<Handle> handle = OpenPackageFile(ResumeRecordPath(file), win::GENERIC_READ_,
                                          win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!handle)
    return std::nullopt;
  std::optional<uint64_t> size = handle.object->Size();
  if (!size || *size > kMaxRecordBytes)
    return std::nullopt;
  std::string text(size_t(*size), '\0');
  std::optional<uint32_t> got =
      handle.object->ReadInto(reinterpret_cast<uint8_t*>(text.data()), uint32_t(text.size()));
  if (!got || *got != text.size())
    return std::nullopt;
  if (text.rfind(kHeader, 0) != 0)
    return std::nullopt;
  ResumeRecord record;
  bool haveUrl = false, haveValidator = false;
  size_t at = sizeof kHeader - 1;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos)
      return std::nullopt;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("url ", 0) == 0 && !haveUrl) {
      record.url = line.substr(4);
      haveUrl = true;
    } else if (line.rfind("validator ", 0) == 0 && !haveValidator) {
      record.validator = line.substr(10);
      haveValidator = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveUrl || !haveValidator || record.validator.empty() || !IsHeaderSafe(record.validator))
    return std::nullopt;
  return record;
}

bool WriteResumeRecord(const std::u16string& file, const ResumeRecord& record) {
  if (record.url.find('\n') != std::string::npos || !IsHeaderSafe(record.validator))
    return false;
  const std::string text =
      kHeader + ("url " + record.url + "\n") + ("validator " + record.validator + "\n");
  Opened<Handle> handle =
      OpenPackageFile(ResumeRecordPath(file), win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_);
  if (!handle)
    return false;
  std::optional<uint32_t> written =
      handle.object->Write(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  return written && *written == text.size() && handle.object->Flush();
}

bool DeleteResumeRecord(const std::u16string& file) {
  return DeletePackageFile(ResumeRecordPath(file));
}

}  // namespace lwp
