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
#pragma once

#include <optional>
#include <string>

namespace lwp {

struct ResumeRecord {
  std::string url;
  std::string validator;
};

std::u16string ResumeRecordPath(const std::u16string& file);

// The record of the download into `file`; nothing when there is none or it is not one this
// program wrote (any other line, a validator unfit for a header, larger than a record gets).
std::optional<ResumeRecord> ReadResumeRecord(const std::u16string& file);

// Writes and flushes the record: it must be on disk before the first byte it vouches for.
bool WriteResumeRecord(const std::u16string& file, const ResumeRecord& record);

// True when it is gone or was never there.
bool DeleteResumeRecord(const std::u16string& file);

}  // namespace lwp
