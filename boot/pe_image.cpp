/*
 * Reads an image's machine in two steps, DOS header first and then the PE header it points at, and
 * reports the native machine to compare with.
 */
#include "boot/pe_image.h"
#include "platform/files.h"
#include "platform/system_services.h"

namespace lwp {

namespace {

template <typename T>
std::optional<T> ReadAt(Handle& file, uint32_t offset) {
  if (!file.SeekFromStart(offset))
    return std::nullopt;
  uint8_t bytes[sizeof(T)];
  Result<uint32_t> got = file.ReadInto(bytes, sizeof(T));
  // A short read at the file's end counts as a failure, so no half-filled header is decoded.
  if (!got || *got != sizeof(T))
    return std::nullopt;
  return ReadPacked<T>(bytes, sizeof(T));
}

}  // namespace

std::optional<uint16_t> PeMachineOf(Handle& file) {
  std::optional<DosHeader> dos = ReadAt<DosHeader>(file, 0);
  if (!dos || dos->magic != kDosMagic)
    return std::nullopt;
  const uint32_t offset = dos->peHeaderOffset;
  // An offset below 64 would overlap the DOS header itself.
  if (offset < sizeof(DosHeader) || offset > kMaxPeHeaderOffset)
    return std::nullopt;
  std::optional<PeFileHeader> pe = ReadAt<PeFileHeader>(file, offset);
  if (!pe || pe->signature != kPeSignature)
    return std::nullopt;
  return uint16_t(pe->machine);
}

uint16_t FirmwareMachine() {
  return Sys().system().NativeMachine();
}

}  // namespace lwp
