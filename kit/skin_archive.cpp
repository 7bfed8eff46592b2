#include "kit/skin_archive.h"

#include <unzip.h>

#include <cstring>

#include "text/wide.h"

namespace lwp::kit {

namespace {

// minizip reads the archive through these callbacks, straight from the memory block.
struct MemoryStream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const char*, int mode) {
  if (mode & ZLIB_FILEFUNC_MODE_WRITE)
    return nullptr;
  auto* source = static_cast<MemoryStream*>(opaque);
  return new MemoryStream{source->data, source->size, 0};
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  size_t left = s->size - s->position;
  size_t count = size < left ? size_t(size) : left;
  if (count)
    std::memcpy(buf, s->data + s->position, count);
  s->position += count;
  return uLong(count);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) {
  return 0;
}

long ZCALLBACK MemTell(voidpf, voidpf stream) {
  return long(static_cast<MemoryStream*>(stream)->position);
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->position
                : origin == ZLIB_FILEFUNC_SEEK_END ? s->size
                                                   : SIZE_MAX;
  if (base == SIZE_MAX || offset > s->size - base)
    return -1;
  s->position = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemoryStream*>(stream);
  return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) {
  return 0;
}

// An open archive over the memory block, closed by the destructor.
class Unzip {
 public:
  explicit Unzip(const std::vector<uint8_t>& bytes) {
    source_ = {bytes.data(), bytes.size(), 0};
    zlib_filefunc_def functions{MemOpen, MemRead,  MemWrite, MemTell,
                                MemSeek, MemClose, MemError, &source_};
    file_ = unzOpen2("skin.zip", &functions);
  }
  ~Unzip() {
    if (file_)
      unzClose(file_);
  }
  Unzip(const Unzip&) = delete;
  Unzip& operator=(const Unzip&) = delete;
  unzFile get() const { return file_; }

 private:
  MemoryStream source_;
  unzFile file_ = nullptr;
};

// A skin member is small; anything past this is a damaged header, not an image.
constexpr uLong kLargestMember = 64u << 20;

bool SameNameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
    char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
    if (x != y)
      return false;
  }
  return true;
}

}  // namespace

std::optional<SkinArchive> SkinArchive::Open(std::vector<uint8_t> bytes) {
  SkinArchive archive(std::move(bytes));
  Unzip zip(archive.bytes_);
  if (!zip.get())
    return std::nullopt;
  int status = unzGoToFirstFile(zip.get());
  while (status == UNZ_OK) {
    unz_file_info info{};
    if (unzGetCurrentFileInfo(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return std::nullopt;
    // minizip ends the name with a NUL only when the buffer has room past it: the buffer is made
    // for the length the entry states, whatever it is.
    std::vector<char> name(size_t{info.size_filename} + 1, '\0');
    // (minizip fills the information in again: it takes no null there.)
    if (unzGetCurrentFileInfo(zip.get(), &info, name.data(), uLong(name.size()), nullptr, 0,
                              nullptr, 0) != UNZ_OK)
      return std::nullopt;
    archive.names_.push_back(FromUtf8(name.data()));
    status = unzGoToNextFile(zip.get());
  }
  if (status != UNZ_END_OF_LIST_OF_FILE)
    return std::nullopt;
  return archive;
}

bool SkinArchive::Contains(std::u16string_view name) const {
  for (const auto& n : names_) {
    if (SameNameIgnoringAsciiCase(n, name))
      return true;
  }
  return false;
}

std::optional<std::vector<uint8_t>> SkinArchive::Read(std::u16string_view name) const {
  size_t index = 0;
  while (index < names_.size() && !SameNameIgnoringAsciiCase(names_[index], name)) ++index;
  if (index == names_.size())
    return std::nullopt;

  Unzip zip(bytes_);
  if (!zip.get())
    return std::nullopt;
  // The member at the position the name was listed at: unzLocateFile would refuse names of 256
  // bytes and more, and stop a name at a NUL.
  int status = unzGoToFirstFile(zip.get());
  for (size_t i = 0; status == UNZ_OK && i < index; ++i) status = unzGoToNextFile(zip.get());
  if (status != UNZ_OK)
    return std::nullopt;
  unz_file_info info{};
  if (unzGetCurrentFileInfo(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  if (info.uncompressed_size > kLargestMember || (info.flag & 1))
    return std::nullopt;
  if (unzOpenCurrentFile(zip.get()) != UNZ_OK)
    return std::nullopt;

  std::vector<uint8_t> out(info.uncompressed_size);
  bool ok = true;
  size_t got = 0;
  while (ok) {
    uint8_t probe;
    // Read exactly the announced size, then make sure nothing follows it.
    void* dest = got < out.size() ? static_cast<void*>(out.data() + got) : &probe;
    unsigned room = got < out.size() ? unsigned(out.size() - got) : 1u;
    int n = unzReadCurrentFile(zip.get(), dest, room);
    if (n < 0 || (n > 0 && got >= out.size()))
      ok = false;
    if (n <= 0)
      break;
    got += size_t(n);
  }
  // unzCloseCurrentFile checks the CRC-32 once the whole member has been read.
  int closed = unzCloseCurrentFile(zip.get());
  if (!ok || got != out.size() || closed != UNZ_OK)
    return std::nullopt;
  return out;
}

}  // namespace lwp::kit
