// The learner's weight table and the position on its board in the
// evaluator library's terms, so that whatever evaluates through the
// library (the tool, the tests, the benchmarks) sees what the learner sees.
#pragma once

#include <cstdint>
#include <optional>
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

// The table as the library evaluates with it; empty, with the library's
// reason in *why, when the library refuses it: the library walks trees no
// deeper than the one depth limit of weight files, and the learner's
// loader takes deeper ones too.
std::optional<marrowdale::Weights> libraryWeights(const WeightTable& table,
                                                  std::string* why = nullptr);

// The board's position as the learner describes it: each side's pieces in
// list order from its king, the side to move and each king's castled flag.
// Empty, with the library's reason in *why, for a position the learner
// could not harvest (the library refuses what the learner never sees).
std::optional<marrowdale::Position> boardPosition(std::string* why = nullptr);
