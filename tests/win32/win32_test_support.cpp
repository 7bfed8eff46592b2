#include "win32_test_support.h"

#include <cstring>

#include "text/guid_text.h"

namespace lwp::win32test {

std::u16string FromWide(const wchar_t* text) {
  std::u16string out(wcslen(text), u'\0');
  std::memcpy(out.data(), text, out.size() * sizeof(wchar_t));
  return out;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

namespace {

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
      SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(Wide(path));
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(Wide(folder));
}

std::u16string NewGuidText() {
  return GuidText(Win().CoCreateGuid());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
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
  RegCloseKey(key);
}

ScratchKey::~ScratchKey() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(path_));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, Wide(path_));
}

void WriteWholeFile(const std::u16string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(path);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

std::string ReadWholeFile(const std::u16string& path) {
  HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "<missing>";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

std::u16string ProgramFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::u16string full = FromWide(path);
  return full.substr(0, full.find_last_of(u"\\/"));
}

}  // namespace lwp::win32test
