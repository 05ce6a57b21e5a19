// Weight files as the tool reads them: from any path, read-only and without
// a message, checked item by item before anything uses them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "eval/WeightTable.h"

// What a weight file holds and whether it is whole: every item complete,
// an end item as its last word, and a table the utility's loader takes
// without complaint.
struct WeightFileState {
  bool readable = false;  // a regular file that could be read
  std::string readError;  // why it could not be read
  size_t bytes = 0;
  size_t nodes = 0;       // node items before the end of the walk
  std::string walkFault;  // where the items fall short; empty when whole
  NetworkRead loaded{NetworkRead::NotFound, ""};  // the loader's verdict
  size_t loadedNodes = 0;                         // nodes the loader took
  std::string depthFault;  // a tree deeper than maxTreeDepth; empty if none

  // The walk reached the end item at the last word, the loader took
  // exactly the nodes the walk counted, and no tree is deeper than a word
  // has bits.
  bool whole() const {
    return walkFault.empty() && loaded.status == NetworkRead::Loaded &&
           loadedNodes == nodes && depthFault.empty();
  }
  // Why the file is not whole; empty when it is.
  std::string fault() const;
};

// The most levels a tree of a whole file has: a root holds one bit at
// least, and every level below adds one of a word's 32.
constexpr size_t maxTreeDepth = 32;

// Reads and checks the file (of at most largestNetworkFile bytes); appends
// to `table` what the utility's loader takes from it (nothing unless the
// loader's verdict is Loaded).
WeightFileState readWeightFile(const std::string& path, WeightTable& table);

// Throws ToolError naming the file when the loader took nothing from it:
// it is missing, unreadable, of another version or damaged.
void requireLoaded(const std::string& path, const WeightFileState& state);

// The table of a file for the subcommands that use its weights. Throws
// ToolError naming the file when it is missing, damaged or not whole: a
// table cut short would silently lose nodes. A whole file without nodes
// is a valid empty table.
void loadWholeWeightFile(const std::string& path, WeightTable& table);

// The nodes ordered by absolute weight, the largest first; nodes of equal
// size keep their order.
std::vector<const WeightNode*> largestWeightsFirst(
    std::vector<const WeightNode*> nodes);
