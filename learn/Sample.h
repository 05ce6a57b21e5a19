// One harvested training position, reduced to what the evaluation reads.
#pragma once

#include <cstdint>
#include <vector>

// One piece as the evaluation sees it.
struct PieceFeature {
  uint32_t configuration;  // the piece's configuration word
  uint8_t kind;            // PieceKind 0..5
};

struct Sample {
  std::vector<PieceFeature> ownFeatures;       // side to move, king first
  std::vector<PieceFeature> opponentFeatures;  // other side, king first
  int32_t target = 0;  // from the side to move's point of view
};

using SampleStore = std::vector<Sample>;

// The target as the objective reads it: in single precision.
inline double targetOf(const Sample& sample) {
  return static_cast<float>(sample.target);
}
