/*
 * Sets up and clears away the files, folders, junctions and registry keys that the Win32 tests
 * work on, by direct Win32 calls; only the GUIDs in scratch names come through the platform
 * object. The scratch constructors build a unique path and create what it names, and the
 * destructors delete it by that same path. A failed creation is recorded as a test failure without
 * stopping the test, which then runs on with a path that leads nowhere.
 */
#include "win32_test_support.h"

#include <cstring>

#include "platform/system_services.h"
#include "text/guid_text.h"

namespace lwp::win32test {

// wchar_t is 16 bits on Windows, so the units copy over unchanged; the terminating NUL is not
// counted.
std::u16string FromWide(const wchar_t* text) {
  std::u16string out(wcslen(text), u'\0');
  std::memcpy(out.data(), text, out.size() * sizeof(wchar_t));
  return out;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  // Works per UTF-16 unit, so a character outside the BMP gives two question marks.
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

namespace {

// The pointer is good only while the string lives unchanged.
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

void RemoveTree(const std::u16string& folder) {
  WIN32_FIND_DATAW found;
  std::u16string pattern = folder + u"\\*";
  HANDLE find = FindFirstFileW(Wide(pattern), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = FromWide(found.cFileName);
      if (name == u"." || name == u"..")
        continue;
      std::u16string path = folder + u"\\" + name;
      // DeleteFileW refuses read-only files, so the attributes are reset first; the test below
      // still uses those the search returned.
      SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(Wide(path));
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Removes only an empty folder, hence the contents go first.
  RemoveDirectoryW(Wide(folder));
}

std::u16string NewGuidText() {
  return GuidText(Win().system().CoCreateGuid().value_or(Guid{}));
}

}  // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW ends its path with a backslash, so none is added.
  path_ = FromWide(temp) + u"lwp-" + NewGuidText();
  if (!CreateDirectoryW(Wide(path_), nullptr)) {
    ADD_FAILURE() << "cannot create scratch folder " << Narrow(path_);
  }
}

ScratchFolder::~ScratchFolder() {
  RemoveTree(path_);
}

ScratchKey::ScratchKey() {
  // Under SYSTEM, which WOW64 does not redirect: a 32-bit test on 64-bit Windows sees the same
  // key through every registry view, as the program sees the BCD store's key.
  path_ = u"SYSTEM\\LocalWinPeTests\\" + NewGuidText();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(path_), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot create scratch key " << Narrow(path_);
    return;
  }
  // The key outlives its handle; tests reopen it by path.
  RegCloseKey(key);
}

ScratchKey::~ScratchKey() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(path_));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, Wide(path_));
}

// A failed ASSERT returns from this helper only, and the calling test goes on.
void WriteWholeFile(const std::u16string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(path);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // Checked after closing, so a short write leaks no handle.
  ASSERT_EQ(written, bytes.size());
}

std::string ReadWholeFile(const std::u16string& path) {
  HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Any failure to open reads as missing, including a handle elsewhere that still has write
  // access.
  if (file == INVALID_HANDLE_VALUE)
    return "<missing>";
  std::string bytes;
  char chunk[4096];
  // At the end of the file ReadFile succeeds with zero bytes, which ends the loop.
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

// The mount point form of FSCTL_SET_REPARSE_POINT's input: the substitute name (an NT path)
// and the print name follow the header, each ending in a NUL not counted in its length.
#pragma pack(push, 1)
struct MountPointHeader {
  uint32_t tag;
  uint16_t dataLength;
  uint16_t reserved;
  // In bytes, counted from the end of this header.
  uint16_t substituteOffset, substituteLength, printOffset, printLength;
};
#pragma pack(pop)
static_assert(sizeof(MountPointHeader) == 16);

}  // namespace

WinError MakeJunction(const std::u16string& link, const std::u16string& target) {
  const std::u16string substitute = u"\\??\\" + target;
  // The 2 extra units are the NULs, already zero in the new vector. For C:\a (4 units) the
  // substitute has 8: 16 + 14 * 2 = 44 bytes, dataLength 36, printOffset 18.
  std::vector<uint8_t> buffer(sizeof(MountPointHeader) +
                              (substitute.size() + target.size() + 2) * 2);
  MountPointHeader header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  // Leaves out the first 8 bytes: tag, length and reserved.
  header.dataLength = uint16_t(buffer.size() - 8);
  header.substituteLength = uint16_t(substitute.size() * 2);
  header.printOffset = uint16_t(header.substituteLength + 2);
  header.printLength = uint16_t(target.size() * 2);
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.data(), substitute.size() * 2);
  std::memcpy(buffer.data() + sizeof header + header.printOffset, target.data(), target.size() * 2);

  // Backup semantics are needed to open a folder at all.
  HANDLE folder = CreateFileW(Wide(link), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE)
    return GetLastError();
  DWORD returned = 0;
  BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), DWORD(buffer.size()),
                              nullptr, 0, &returned, nullptr);
  // Read before CloseHandle, which may overwrite the last error.
  WinError error = made ? 0 : GetLastError();
  CloseHandle(folder);
  return error;
}

std::u16string ProgramFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::u16string full = FromWide(path);
  return full.substr(0, full.find_last_of(u"\\/"));
}

}  // namespace lwp::win32test
