// Reading inputs whole, and writing outputs whole or not at all.
#include "app/ToolFiles.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/Tool.h"

namespace fs = std::filesystem;

// Loads files into memory in one piece, and holds outputs in memory until they go to disk
// together. An OutputFiles starts with the paths of the inputs; add() compares each new path with
// these and with the outputs taken so far, and touches no file's contents. commit() then writes
// the list under temporary names and starts renaming only when the last write has succeeded.
// Problems found here are thrown as ToolError, with the path first.
std::string readInputFile(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) throw ToolError(path + ": no such file");
  if (!fs::is_regular_file(status))
    throw ToolError(path + ": not a regular file");
  std::ifstream file(path, std::ios::binary);
  std::string bytes;
  char chunk[65536];
  // The last, short read sets the fail state but still delivers bytes, so gcount() decides: 70000
  // bytes arrive as 65536, then 4464, then 0, which ends the loop.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
    bytes.append(chunk, static_cast<size_t>(file.gcount()));
  // The loop always ends in a failed read, so only bad() tells a real error from the end of the
  // file.
  if (!file.is_open() || file.bad()) throw ToolError(path + ": cannot be read");
  return bytes;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // Two existing paths are compared as files, which also catches links to one file under different
  // names.
  if (fs::exists(a, error) && fs::exists(b, error))
    return fs::equivalent(a, b, error);
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

OutputFiles::OutputFiles(std::vector<std::string> inputs)
    : inputs(std::move(inputs)) {}

void OutputFiles::add(const std::string& path, std::string contents) {
  for (const std::string& input : inputs)
    if (sameFile(path, input))
      throw ToolError(path + ": is an input; it is not written over");
  for (const Output& output : outputs)
    if (sameFile(path, output.path))
      throw ToolError(path + ": named twice as an output");
  outputs.push_back(Output{path, std::move(contents)});
}

std::vector<std::string> OutputFiles::paths() const {
  std::vector<std::string> names;
  for (const Output& output : outputs) names.push_back(output.path);
  return names;
}

// The temporary name of an output: beside it, so that the rename stays on
// one file system, and marked with the process so that no other file of
// the user's is taken.
static std::string temporaryName(const std::string& path) {
  return path + ".tmp-" + std::to_string(getpid());
}

static bool writeWhole(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so a full disk may show only here; the state is tested afterwards.
  file.close();
  return static_cast<bool>(file);
}

void OutputFiles::commit() {
  size_t written = 0;
  auto removeTemporaries = [&] {
    for (size_t i = 0; i < written; ++i)
      std::remove(temporaryName(outputs[i].path).c_str());
  };
  // Every file first under its temporary name.
  for (const Output& output : outputs) {
    const std::string temporary = temporaryName(output.path);
    if (!writeWhole(temporary, output.contents)) {
      // The failed file is not yet counted in `written`, so it is removed separately.
      std::remove(temporary.c_str());
      removeTemporaries();
      throw ToolError(output.path + ": cannot be written");
    }
    ++written;
  }
  // Then all into place.
  for (const Output& output : outputs) {
    if (std::rename(temporaryName(output.path).c_str(), output.path.c_str()) !=
        0) {
      removeTemporaries();
      throw ToolError(output.path + ": cannot be written");
    }
  }
}

void requireFolder(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  // The outcome is tested, not the call: a folder that already exists is fine.
  if (!fs::is_directory(path, error))
    throw ToolError(path + ": cannot be created as a folder");
}
