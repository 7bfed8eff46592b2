#include "download/status_text.h"

#include "text/format.h"

namespace lwp {

namespace {

template <size_t N>
void CopyCut(char16_t (&field)[N], const std::u16string& text) {
  FormatToBuffer(field, u"%s", {text});
}

}  // namespace

std::u16string VerifyingText(const char16_t* name) {
  char16_t text[kStatusTextUnits];
  FormatToBuffer(text, u"正在效验 %s 请稍后...", {name});
  return text;
}

int DownloadPercent(uint64_t received, uint64_t total) {
  if (total == 0)
    return 0;
  return int(double(received) / double(total) * 100.0);
}

DownloadStatus::DownloadStatus(const char16_t* firstItem) {
  FormatToBuffer(itemName, u"%s", {firstItem});
}

const char16_t* DownloadStatus::Begin() {
  FormatToBuffer(statusText, u"正在下载 %s 请稍后...", {itemName});
  return statusText;
}

bool DownloadStatus::File(const std::u16string& title) {
  CopyCut(itemName, title);
  return false;
}

bool DownloadStatus::Progress(uint64_t received, uint64_t total) {
  FormatToBuffer(statusText, u"正在下载 %s(%02d%%) 请稍后...",
                 {itemName, DownloadPercent(received, total)});
  return true;
}

bool DownloadStatus::Status(const std::u16string& text) {
  CopyCut(statusText, text);
  return true;
}

}  // namespace lwp
