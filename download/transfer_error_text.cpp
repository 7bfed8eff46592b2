/*
 * Adds libcurl's own wording to a step's text only when the result's code came from a transfer.
 */
#include "download/transfer_error_text.h"

#include <curl/curl.h>

#include "text/wide.h"

namespace lwp {

std::u16string DescribeFailure(const StepResult& result) {
  std::u16string text = result.Text();
  if (result.source() == ErrorSource::Transfer)
    text += u": " + FromUtf8(curl_easy_strerror(static_cast<CURLcode>(result.code())));
  return text;
}

}  // namespace lwp
