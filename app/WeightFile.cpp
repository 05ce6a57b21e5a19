// The tool's reading of weight files: its own walk over the items, which
// finds a file the loader would take only in part (one cut off between two
// items), and the utility's loader itself for the table.
#include "app/WeightFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/Tool.h"
#include "app/ToolFiles.h"

static uint32_t wordAt(const std::string& bytes, size_t offset) {
  uint32_t word = 0;
  for (int32_t i = 3; i >= 0; --i)
    word = word << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return word;
}

// Empty when the walk reaches the end item at the last word; otherwise
// where and how the file falls short. Counts the node items on the way.
static std::string walkItems(const std::string& bytes, size_t& nodes) {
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

// Empty when no tree of the table, from node `firsts[t][k]` of tree (t, k)
// on, is deeper than a word has bits; otherwise the first tree that is.
// Each node below a root adds a bit of its own to its parent's pattern, so
// a deeper tree is no table a learner grows, and what shows it would grow
// with the square of its depth.
static std::string depthFault(
    const WeightTable& table,
    const size_t (&firsts)[PositionTypeCount][PieceKindCount]) {
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const PatternTree& tree = table.trees[type][kind];
      std::vector<size_t> openEnds;
      for (size_t i = firsts[type][kind]; i < tree.size(); ++i) {
        while (!openEnds.empty() && openEnds.back() <= i) openEnds.pop_back();
        if (openEnds.size() >= maxTreeDepth)
          return "tree of type " + std::to_string(type) + ", kind " +
                 std::to_string(kind) + " deeper than " +
                 std::to_string(maxTreeDepth) +
                 " levels, one for each bit of a word";
        openEnds.push_back(i + tree[i].subtreeSize);
      }
    }
  return std::string();
}

WeightFileState readWeightFile(const std::string& path, WeightTable& table) {
  WeightFileState state;
  std::string bytes;
  try {
    bytes = readInputFile(path, largestNetworkFile);
  } catch (const ToolError& error) {
    state.readError = error.what();
    return state;
  }
  state.readable = true;
  state.bytes = bytes.size();
  state.walkFault = walkItems(bytes, state.nodes);
  // The loader reads the same bytes as the walk: a file replaced meanwhile
  // cannot give the two different files to judge.
  const size_t before = table.nodeCount();
  size_t firsts[PositionTypeCount][PieceKindCount];
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      firsts[type][kind] = table.trees[type][kind].size();
  state.loaded = readNetworkBytes(std::move(bytes), table);
  state.loadedNodes = table.nodeCount() - before;
  state.depthFault = depthFault(table, firsts);
  return state;
}

std::string WeightFileState::fault() const {
  if (whole()) return std::string();
  if (!walkFault.empty()) return walkFault;
  if (!depthFault.empty()) return depthFault;
  return "the loader takes " + std::to_string(loadedNodes) + " of its " +
         std::to_string(nodes) + " nodes";
}

void requireLoaded(const std::string& path, const WeightFileState& state) {
  if (!state.readable) throw ToolError(state.readError);
  if (state.loaded.status == NetworkRead::Damaged)
    throw ToolError(path + ": damaged weight file: " + state.loaded.damage);
  if (state.loaded.status != NetworkRead::Loaded)
    throw ToolError(path + ": not a weight file: " + state.walkFault);
}

std::vector<const WeightNode*> largestWeightsFirst(
    std::vector<const WeightNode*> nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](auto* x, auto* y) {
    return std::fabs(x->weight) > std::fabs(y->weight);
  });
  return nodes;
}

void loadWholeWeightFile(const std::string& path, WeightTable& table) {
  const WeightFileState state = readWeightFile(path, table);
  requireLoaded(path, state);
  if (!state.whole())
    throw ToolError(path + ": not a whole weight file: " + state.fault());
}
