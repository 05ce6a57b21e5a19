// The shared game folder beside the project (../shared/data) and its PGN
// files. A clone of the repository alone has no such folder: the tests
// that read it skip and say so.
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

inline const std::filesystem::path sharedDataFolder =
    std::filesystem::path(MARROWDALE_SOURCE_DIR) / ".." / "shared" / "data";

// The folder's .pgn files in name order; none when it is absent.
inline std::vector<std::filesystem::path> sharedPgnFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(sharedDataFolder, error))
    if (entry.path().extension() == ".pgn") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}
