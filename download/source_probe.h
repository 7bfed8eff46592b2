// Asking a download's URL which file it serves now, without taking any of it: where its
// redirects end, the file's validator and its whole size.
//
// A download in ranges is resumed from where an earlier run's redirects ended. That place is
// often a signed URL that expires, or a mirror that went away; when it fails, the download's own
// URL is asked again, and what it answers decides whether the leftover is still a part of the
// file it serves.
#pragma once

#include <atomic>

#include "download/parallel_transfer.h"
#include "download/transfer_settings.h"
#include "system/step_result.h"

namespace lwp {

struct SourceAnswer {
  StepResult outcome;
  // The final answer's: the URL asked (`url`), where its redirects ended (`from`, https:// only),
  // its validator (empty when it has none) and its Content-Length (0 when it announced none).
  RangeSource source;
};

// A GET of `url` set up as every transfer is (TLS checks, HTTPS-only redirects, the proxy, the
// low-speed window), ended at the final answer's headers: its body is never read, so a large
// file costs nothing here. A GET rather than a HEAD, since a signed URL is often signed for one
// method only. Fails with DownloadStatus (an error status), DownloadStopped (`stop` set),
// DownloadUrl (the redirects ended on something else than https://) or DownloadTransfer.
SourceAnswer AskSource(const char* url, const TransferSettings& settings,
                       const std::atomic<bool>* stop);

}  // namespace lwp
