// A folder of a fuzz target's own, removed with it, so that the caller's
// working directory is never written to. It lies in memory where the
// system offers a folder for that: the files written there are synced to
// the device, which on a disk would take most of the time of each input.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class ScratchFolder {
 public:
  // `name` begins the folder's name; a random number ends it.
  explicit ScratchFolder(const std::string& name) {
    const std::filesystem::path memory = "/dev/shm";
    path = (std::filesystem::is_directory(memory)
                ? memory
                : std::filesystem::temp_directory_path()) /
           (name + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path path;
};
