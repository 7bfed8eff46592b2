/*
 * Sends one GET and judges the source by its response headers alone. The header callback passes
 * over interim and redirect statuses, marks the first other one as answered and refuses the rest,
 * which cuts the transfer short. Success is therefore read from that mark, not from curl's code,
 * and the error status and final address are checked after it.
 */
#include "download/source_probe.h"

#include <curl/curl.h>

#include "download/response_headers.h"
#include "download/transfer.h"
#include "download/transfer_setup.h"

namespace lwp {

namespace {

// No byte of a body is wanted: the headers have said all there is to know.
size_t RefuseBody(char*, size_t, size_t, void*) {
  // libcurl takes any count other than the one it delivered as a write error, so 0 ends the
  // transfer.
  return 0;
}

}  // namespace

SourceAnswer AskSource(const char* url, const TransferSettings& settings,
                       const std::atomic<bool>* stop) {
  if (!IsHttpsUrl(url))
    return {StepResult::Failed(Step::DownloadUrl), {}};
  EasyHandle curl(curl_easy_init());
  if (!curl)
    return {StepResult::TransferError(Step::DownloadTransfer, CURLE_FAILED_INIT), {}};
  TransferSetup setup(settings);
  ProgressRelay relay{nullptr, stop};
  ResponseHeaders headers;
  bool answered = false;
  headers.complete = [&answered](ResponseHeaders& final) {
    // Redirects are followed and interim answers skipped; the next one is the file's.
    if (final.status < 200 || (final.status >= 300 && final.status < 400))
      return;
    answered = true;
    final.refuse = true;
  };
  const bool ready =
      setup.ApplyFileOptions(curl.get(), url, stop ? &relay : nullptr) &&
      curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, WatchHeader) == CURLE_OK &&
      curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &headers) == CURLE_OK &&
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, RefuseBody) == CURLE_OK;
  const CURLcode code = ready ? curl_easy_perform(curl.get()) : CURLE_FAILED_INIT;
  // Checked before the answer, so a stop wins even when the headers have already arrived.
  if (stop && stop->load())
    return {StepResult::Failed(Step::DownloadStopped), {}};
  // A redirect status without a Location can end in CURLE_OK with nothing answered; the substitute
  // keeps a success code out of the failure.
  if (!answered)
    return {StepResult::TransferError(Step::DownloadTransfer,
                                      code == CURLE_OK ? CURLE_WRITE_ERROR : code),
            {}};
  if (IsErrorStatus(headers.status))
    return {StepResult::HttpStatusError(Step::DownloadStatus, uint32_t(headers.status)), {}};
  const char* effective = nullptr;
  if (curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      !IsHttpsUrl(effective))
    return {StepResult::Failed(Step::DownloadUrl), {}};
  return {{}, {url, effective, headers.Validator(), headers.length.value_or(0)}};
}

}  // namespace lwp
