// Weight files as the tool reads them: from any path, read-only and without
// a message, checked item by item before anything uses them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "eval/WeightTable.h"
#include "marrowdale/Evaluation.h"

// What a weight file holds and whether it is whole, as the one judge of
// weight files tells it: every item complete, no unknown command, an end
// item as its last word, a table the utility's loader takes without
// complaint and no tree deeper than a word has bits.
struct WeightFileState {
  bool readable = false;  // a regular file that could be read
  std::string readError;  // why it could not be read
  size_t bytes = 0;
  size_t nodes = 0;  // node items before the first shortfall
  NetworkRead loaded{NetworkRead::NotFound, ""};  // the loader's verdict
  // Why a file the loader takes is not whole (see marrowdale::
  // WeightFileVerdict); may be set beside damage found further on.
  std::string shortfall;
  // Why the loader takes nothing: the version, or the damage.
  std::string refusal;

  bool whole() const {
    return readable && loaded.status == NetworkRead::Loaded &&
           shortfall.empty();
  }
  // Why the file is not whole; empty when it is.
  std::string fault() const { return shortfall.empty() ? refusal : shortfall; }
};

// Reads and checks the file (of at most marrowdale::Weights::largestFile
// bytes); appends to `table` what the utility's loader takes from it (nothing
// unless the loader's verdict is Loaded).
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

// The table as the evaluator library evaluates with it. Throws ToolError
// when the library refuses it (a tree deeper than the library walks).
marrowdale::Weights engineWeights(const WeightTable& table);
