// What a file transfer reads from the headers of the server's answers as they arrive: the length
// it announces (libcurl refuses a length past the room before it would report it) and the
// validator a resumed download asks the server to hold to (If-Range).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lwp {

struct ResponseHeaders {
  long status = 0;                 // of the answer whose headers these are
  std::optional<uint64_t> length;  // Content-Length
  std::string entityTag;           // ETag, a strong one only (a weak one cannot resume)
  std::string lastModified;        // Last-Modified
  bool acceptsRanges = false;      // Accept-Ranges: bytes
  std::string contentRange;        // Content-Range, as sent (checked by its reader)
  // Called once the headers of an answer are all there, before its body: a redirect's too.
  std::function<void(ResponseHeaders&)> complete;
  // Set by `complete` when the answer's body is not wanted: the transfer ends before it.
  bool refuse = false;

  // The validator If-Range may carry: the entity tag, else the date; empty when there is none.
  std::string Validator() const { return entityTag.empty() ? lastModified : entityTag; }
};

// libcurl's header callback; `context` is a ResponseHeaders. Each status line starts a new
// answer (a redirect's headers are not the file's).
size_t WatchHeader(char* line, size_t size, size_t count, void* context);

// Whether `text` may stand in a request header as it is: printable ASCII, no line break, short.
bool IsHeaderSafe(const std::string& text);

}  // namespace lwp
