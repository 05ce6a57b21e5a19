// The material table of a position type.
#include "learn/MaterialTable.h"

#include <bit>
#include <cstdint>

#include "engine/ModelDefinitions.h"

namespace model = marrowdale::model;

// Summed in whole piece values and divided once at the end, so the lead comes out in pawns,
// negative when the opponent has more.
double materialLead(const Sample& sample) {
  int32_t lead = 0;
  for (const PieceFeature feature : sample.ownFeatures())
    lead += model::values[feature.kind];
  for (const PieceFeature feature : sample.opponentFeatures())
    lead -= model::values[feature.kind];
  return static_cast<double>(lead) / model::values[marrowdale::Pawn];
}

// The least-squares slope through the origin of target against lead: leads 1 and 2 with targets
// 100 and 260 give (100 + 520) / (1 + 4) = 124. With no samples, or only level material, the unit
// is 0.
double pawnUnit(const SampleStore& store, const RankLink* ranks) {
  double sums[2] = {0.0, 0.0};  // of target * lead and of lead squared
  takeSums(ranks, sums, pawnUnitTag);
  for (const Sample& sample : store) {
    const double lead = materialLead(sample);
    sums[0] += targetOf(sample) * lead;
    sums[1] += lead * lead;
  }
  handOnSums(ranks, sums, pawnUnitTag);
  return sums[1] > 0.0 ? sums[0] / sums[1] : 0.0;
}

bool isMaterialRoot(int32_t kind, uint32_t pattern) {
  return model::values[kind] > 0 && std::has_single_bit(pattern) &&
         (pattern & model::oneOfEveryPiece(kind)) != 0;
}

std::vector<double> materialTable(const PatternTree* row, double unit) {
  std::vector<double> weights;
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    const double value =
        unit * model::values[kind] / model::values[marrowdale::Pawn];
    // One weight per node, kind after kind in tree order, so a weight is matched to its node by
    // position alone. Nodes that are not material roots still take a 0 to keep that order.
    for (const WeightNode& node : row[kind])
      weights.push_back(isMaterialRoot(kind, node.pattern) ? value : 0.0);
  }
  return weights;
}
