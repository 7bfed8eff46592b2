// HTTPS transfers of the package download: a small document into memory, or a file onto disk
// (resuming a leftover of two bytes or more), optionally reporting progress to a window.
//
// Every call blocks its thread, owns its own transfer handle and answers success only; the
// retries here are a resume the server answered with the whole file, started again from zero,
// and a resume in ranges whose saved redirect target fails, which asks the URL itself again. An
// HTTP error status (4xx, 5xx) is a failure whose body is never written anywhere; the callers
// still verify what arrived by CRC-32. A large file from a server that serves ranges is fetched
// over several connections at once instead (download/parallel_transfer.h), whole or failed as
// here.
//
// Only https:// URLs are fetched, and a redirect may lead only to another https:// URL (at most
// kMaxRedirects of them): the package is booted as an operating system, so it never travels in
// the clear. Any other URL fails before the target file is even opened.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "download/download_sink.h"
#include "download/transfer_settings.h"
#include "platform/files.h"
#include "system/free_space_reserve.h"
#include "system/step_result.h"

namespace lwp {

class Handle;

inline constexpr long kMaxRedirects = 10;

// curl_global_init(CURL_GLOBAL_ALL) and curl_global_cleanup(): once per process, on the main
// thread, before the first and after the last transfer.
bool InitTransferLibrary();
void CleanupTransferLibrary();

// True for an absolute https:// URL (scheme in any case).
bool IsHttpsUrl(const char* url);

// The sink of the memory fetch: a block from the C allocator, reallocated for every chunk that
// arrives, holding the body exactly as received (no terminator). Frees its block.
struct MemoryBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;

  MemoryBuffer() = default;
  ~MemoryBuffer();
  MemoryBuffer(MemoryBuffer&& other) noexcept;
  MemoryBuffer& operator=(MemoryBuffer&& other) noexcept;
  MemoryBuffer(const MemoryBuffer&) = delete;
  MemoryBuffer& operator=(const MemoryBuffer&) = delete;

  // A 1-byte block holding nothing, as a fetch starts; false when it cannot be allocated.
  bool Start();
  // Grows the block by `count` bytes and copies them in; false (nothing changed) when the block
  // cannot grow or the count would pass 4 GiB.
  bool Append(const void* bytes, size_t count);
  // Gives the block up: the caller frees it with std::free.
  uint8_t* Release();
};

// The memory fetch carries only the remote manifest, and no real manifest comes near 1 MiB: a
// larger body is refused as it arrives (or as the server announces it) instead of being held
// whole in memory.
inline constexpr uint32_t kMaxFetchBytes = 1024 * 1024;

// GET `url` into memory (5 s to connect, 10 s in all), trusting and connecting as `settings`
// say. The body on success; an empty buffer (data null, size 0) when the transfer fails, the
// body is empty or passes kMaxFetchBytes. With `failure`, a failed fetch says there why:
// DownloadUrl, DownloadTooLarge, DownloadStatus (the HTTP status) or DownloadTransfer.
MemoryBuffer FetchToMemory(const char* url, const TransferSettings& settings,
                           StepResult* failure = nullptr);

// GET `url` as `settings` say into the file at `path`, a package file opened through
// OpenPackageFile without sharing (OPEN_ALWAYS, never truncated). A file of two bytes or more is
// resumed from its length; when the server answers that request with the whole file instead of
// the rest (it ignores ranges), the file is deleted and fetched once more from its start. The file
// may grow only to its length now plus the free space of its drive less kReservedFreeBytes. On
// failure the file is deleted (DeletePackageFile), and the answer names the step: DownloadUrl,
// DownloadOpenFile (with the Windows error), DownloadFreeSpace (the free space cannot be read),
// DownloadNoRoom (it is within the reserve: both fail before any request is sent; or the body,
// announced or arriving, would pass the room; the run log gets the sizes), DownloadStatus (the
// server's error status, its body not written) or DownloadTransfer (with the transfer library's
// code; a server slower than the settings' low speed fails so).
StepResult DownloadToFile(const char* url, const std::u16string& path,
                          const TransferSettings& settings);

// The same with write sharing, telling `window` the progress as bytes arrive, and ending
// with DownloadStopped within about a second once `stop` is set (libcurl calls the progress
// callback that reads it at least once a second, bytes or none). A failed transfer keeps what
// was written, to be resumed.
StepResult DownloadToFileWithProgress(const char* url, const std::u16string& path,
                                      const TransferSettings& settings, DownloadSink* window,
                                      const std::atomic<bool>* stop = nullptr);

// The progress callback's context for one transfer.
struct ProgressRelay {
  DownloadSink* window = nullptr;           // told the progress; none: only the stop flag is read
  const std::atomic<bool>* stop = nullptr;  // set: the transfer is aborted
  // The leftover this transfer continues: libcurl counts only what it fetches, the sink is told
  // the whole file.
  uint64_t resumedFrom = 0;
};

// The write callback's context for one file transfer: the open file and how far it may grow.
struct FileTarget {
  Handle* file = nullptr;
  uint64_t size = 0;       // the file's length so far
  uint64_t limit = 0;      // the length it may not pass
  bool overLimit = false;  // a chunk was refused because the file would have passed `limit`
  // The transfer handle (a CURL*), whose status is read before each chunk is written: the body
  // of an error answer is refused, and its status kept here.
  void* request = nullptr;
  long errorStatus = 0;
};

// The write callback's context for the memory fetch.
struct BufferTarget {
  MemoryBuffer* body = nullptr;
  uint32_t limit = kMaxFetchBytes;
  bool overLimit = false;
};

// The callbacks handed to libcurl, open to tests. A refused chunk ends the transfer.
size_t WriteToFile(char* bytes, size_t size, size_t count, void* target);     // FileTarget*
size_t AppendToBuffer(char* bytes, size_t size, size_t count, void* target);  // BufferTarget*
// Answers non-zero (abort) once the relay's stop flag is set, whatever the counts. Otherwise
// tells the relay's sink the counts, in whole bytes and with the leftover added, when both of
// libcurl's are above 1.
int RelayProgress(void* relay, double dltotal, double dlnow, double ultotal, double ulnow);

}  // namespace lwp
