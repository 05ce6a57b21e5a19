// What the tool hands to the evaluator library: the weight table it read
// and the position on the learner's board, so that the tool evaluates the
// way an engine that links the library does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/WeightTable.h"
#include "marrowdale/Evaluation.h"

// The table's nodes as the library's arrays take them: four words a node
// (pattern, child bits, weight bits, subtree size), tree after tree by
// type and then kind, and the size of each tree.
struct TableArrays {
  std::vector<uint32_t> nodeWords;
  uint32_t treeSizes[PositionTypeCount][PieceKindCount] = {};
};
TableArrays tableArrays(const WeightTable& table);

// The table as the library evaluates with it. Throws ToolError when the
// library refuses it: the library walks trees no deeper than the one depth
// limit of weight files, and the utility's loader takes deeper ones too.
marrowdale::Weights engineWeights(const WeightTable& table);

// The FEN piece placement of a position and its side to move ("w" or "b").
std::string placementText(const marrowdale::Position& position);

// The board's position as the learner describes it: each side's pieces in
// list order from its king, the side to move and each king's castled flag.
// The board must hold a position the learner could harvest.
marrowdale::Position boardPosition();
