// Pattern-tree nodes for hand-built trees in the tests.
#pragma once

#include <cstdint>

#include "eval/WeightTable.h"

// A node from the four fields network.dat keeps; the scratch fields stay 0.
inline WeightNode nodeOf(uint32_t pattern, uint32_t childBits, float weight,
                         uint32_t subtreeSize) {
  WeightNode node;
  node.pattern = pattern;
  node.childBits = childBits;
  node.weight = weight;
  node.subtreeSize = subtreeSize;
  return node;
}
