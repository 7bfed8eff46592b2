// The files of a simulated machine that decide whether it starts, read from its description:
// what the fault and kill loops copy out after every run and hold against what the machine had.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lwp {

struct Watched {
  std::vector<std::string> stores;     // Windows paths of the BCD stores
  std::vector<std::string> bootFiles;  // the other files of the volumes that hold them
  std::string image, sdi;              // the package's image and RAM disk file
};

// Store volumes' paths are by volume GUID, so they name the file whatever letter it has, if any;
// the package files are on the drive of the description's system root (C: when it names none).
Watched WatchedFiles(const nlohmann::json& description);

}  // namespace lwp
