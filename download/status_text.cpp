#include "download/status_text.h"

#include "download/download_sink.h"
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

int DownloadPercent(uint32_t wParam, int32_t lParam) {
  if (wParam == 0)
    return 0;
  return int(double(lParam) / double(wParam) * 100.0);
}

DownloadStatus::DownloadStatus(const char16_t* firstItem) {
  FormatToBuffer(itemName, u"%s", {firstItem});
}

const char16_t* DownloadStatus::Begin() {
  FormatToBuffer(statusText, u"正在下载 %s 请稍后...", {itemName});
  return statusText;
}

bool DownloadStatus::Apply(uint32_t message, uint32_t wParam, int32_t lParam,
                           const std::u16string& text) {
  switch (message) {
    case WM_DOWN_PROGRESS:
      FormatToBuffer(statusText, u"正在下载 %s(%02d%%) 请稍后...",
                     {itemName, DownloadPercent(wParam, lParam)});
      return true;
    case WM_DOWN_ITEM:
      CopyCut(itemName, text);
      return false;
    case WM_DOWN_STATUS:
      CopyCut(statusText, text);
      return true;
    default:
      return false;
  }
}

}  // namespace lwp
