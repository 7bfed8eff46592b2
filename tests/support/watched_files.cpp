/*
 * Sorts a machine description's files into BCD stores and the files that share a volume with one;
 * volumes without a store are passed over.
 */
#include "tests/support/watched_files.h"

#include "tests/support/test_bytes.h"

namespace lwp {

namespace {

bool IsStorePath(const std::string& path) {
  return AsciiLower(path).ends_with("\\bcd");
}

}  // namespace

Watched WatchedFiles(const nlohmann::json& description) {
  Watched w;
  const std::string root = description.value(nlohmann::json::json_pointer("/system/systemRoot"),
                                             std::string("C:\\Windows"));
  // The first two characters of the root are the drive, "C:" from "C:\Windows".
  w.image = root.substr(0, 2) + "\\WINPE\\WINPE.WIM";
  w.sdi = root.substr(0, 2) + "\\WINPE\\BOOT.SDI";
  for (const auto& volume : description["volumes"]) {
    if (!volume.contains("files"))
      continue;
    // A pass of its own, because the store may be listed after other files of its volume that must
    // be kept too.
    bool holdsStore = false;
    for (const auto& file : volume["files"])
      holdsStore |= IsStorePath(file["path"].get<std::string>());
    if (!holdsStore)
      continue;
    const std::string base = "\\\\?\\Volume" + AsciiLower(volume["guid"].get<std::string>());
    for (const auto& file : volume["files"]) {
      if (file.value("folder", false))
        continue;
      const std::string path = base + file["path"].get<std::string>();
      (IsStorePath(path) ? w.stores : w.bootFiles).push_back(path);
    }
  }
  return w;
}

}  // namespace lwp
