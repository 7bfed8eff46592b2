// The record beside a partial download that lets it be resumed: the URL it came from and the
// server's validator of the file (its entity tag or date). A resumed request names the validator
// in If-Range, so a file that changed on the server is sent whole instead of its rest, and a
// package file is never made of two versions. A leftover without a record of the same URL is
// not resumed at all: nothing says which file it is a part of.
//
// On disk, "<file>.resume" in the package folder, written through the package-file opener:
//   localwinpe resume 1\n
//   url <URL>\n
//   validator <text>\n
// That record resumes the prefix the file holds. A download fetched in ranges over several
// connections has holes instead, and its record says which ranges are whole (flushed to disk
// before the record names them) and where the ranges are asked for (the URL its redirects ended
// at):
//   localwinpe resume 2\n
//   url <URL>\n
//   validator <text>\n
//   from <https URL>\n                          (`url` is asked again when this fails)
//   size <bytes of the whole file>\n
//   whole <first byte> <one past the last>\n     (any number, in order, apart)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/range_plan.h"
#include "platform/result.h"

namespace lwp {

struct ResumeRecord {
  std::string url;
  std::string validator;
  // Of a download in ranges only (the second form): the whole file's size, where its ranges
  // come from, and which of them are whole.
  std::optional<uint64_t> size = std::nullopt;
  std::string from = {};
  WholeRanges whole = {};
};

std::u16string ResumeRecordPath(const std::u16string& file);

// The record of the download into `file`; nothing when there is none or it is not one this
// program wrote (any other line, a validator unfit for a header, larger than a record gets; in
// the second form also a URL that is not HTTPS or ranges out of order or past the size).
std::optional<ResumeRecord> ReadResumeRecord(const std::u16string& file);

// Writes and flushes the record: it must be on disk before the first byte it vouches for.
bool WriteResumeRecord(const std::u16string& file, const ResumeRecord& record);

// Succeeds when it is gone or was never there.
Result<> DeleteResumeRecord(const std::u16string& file);

}  // namespace lwp
