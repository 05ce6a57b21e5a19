// What a learning run has done so far, as numbers: what its console lines
// tell (the games replayed, each trained type's samples, nodes, steps and
// errors, the lines about the weight file), kept by the learner as it
// writes them, for callers that show the learning in a form of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "eval/WeightTable.h"

// Where the learning is.
enum class LearnPhase { loading, harvest, trees, fitting };

// One trained position type.
struct TypeFigures {
  size_t samples = 0;   // its "Number of positions" line
  int64_t nodes = 0;    // the nodes of its six trees
  int32_t steps = 0;    // the weight updates of its fitting so far
  bool fitted = false;  // its fitting has ended
  // The errors of the fitted weights, as its last report line gives them,
  // and its hit percentage: none until they are measured (an empty type
  // writes no report line, and a learning stopped by a failed save does
  // not measure the weights of the type it stopped at).
  bool hasErrors = false;
  double meanSquared = 0.0, meanAbsolute = 0.0;
  bool hasHitPercentage = false;
  double hitPercentage = 0.0;
};

struct LearningFigures {
  LearnPhase phase = LearnPhase::loading;
  int64_t gamesReplayed = 0;  // games with a result, over all harvests
  int32_t type = -1;          // the type of the trees or the fitting
  TypeFigures types[PositionTypeCount];
};
