// network-check FILE
//
// Tells whether FILE is a whole weight file: the version word, then items
// that each end inside the file, up to an end item that is the file's last
// word, and a table the utility loads without complaint. Prints
//
//   complete <bytes> bytes <nodes> nodes
//
// and exits 0, or prints what is wrong and exits 1. The walk is this
// tool's own, so that a file the loader would take only in part (one cut
// off between two items) is still found out.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "eval/Evaluator.h"

namespace {

uint32_t wordAt(const std::string& bytes, size_t offset) {
  uint32_t word = 0;
  for (int32_t i = 3; i >= 0; --i)
    word = word << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return word;
}

// Empty when the walk reaches the end item at the last word; otherwise
// where and how the file falls short. Counts the node items on the way.
std::string walkItems(const std::string& bytes, size_t& nodes) {
  nodes = 0;
  if (bytes.size() < 4) return "no version word";
  if (wordAt(bytes, 0) != 1) return "version is not 1";
  size_t offset = 4;
  while (true) {
    const size_t left = bytes.size() - offset;
    if (left == 0)
      return "no end item: the file stops at byte " + std::to_string(offset);
    if (left < 8) return "item cut short at byte " + std::to_string(offset);
    if (wordAt(bytes, offset) == 0) {
      const uint32_t command = wordAt(bytes, offset + 4);
      if (command == 2) {
        if (left != 8)
          return "bytes after the end item at byte " + std::to_string(offset);
        return std::string();
      }
      if (command > 2)
        return "unknown command at byte " + std::to_string(offset);
      if (left < 12) return "item cut short at byte " + std::to_string(offset);
      offset += 12;
    } else {
      if (left < 16) return "item cut short at byte " + std::to_string(offset);
      offset += 16;
      ++nodes;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: network-check FILE\n";
    return 2;
  }
  const std::filesystem::path file = std::filesystem::absolute(argv[1]);
  // The utility's own loader reads network.dat from the working folder.
  if (file.filename() != networkFileName) {
    std::cout << "only a file named " << networkFileName << " can be loaded\n";
    return 1;
  }
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    std::cout << "cannot be read\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(input)),
                          std::istreambuf_iterator<char>());
  size_t nodes = 0;
  const std::string fault = walkItems(bytes, nodes);
  if (!fault.empty()) {
    std::cout << fault << '\n';
    return 1;
  }

  std::filesystem::current_path(file.parent_path());
  std::ostringstream loaderOutput;
  std::streambuf* console = std::cout.rdbuf(loaderOutput.rdbuf());
  Evaluator model;
  std::cout.rdbuf(console);
  if (!loaderOutput.str().empty() || weightTable.nodeCount() != nodes) {
    std::cout << "the loader refuses it: " << loaderOutput.str();
    return 1;
  }
  std::cout << "complete " << bytes.size() << " bytes " << nodes << " nodes\n";
  return 0;
}
