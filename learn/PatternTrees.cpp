// Growing the pattern trees of the current type: bit sets that occur often
// enough in its samples, single bits first, each extended only when kept.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "learn/Learner.h"

// The frequency test's draws: a fixed generator, restarted for every test,
// so that every pattern is judged on the same samples.
constexpr uint32_t drawSeed = 5;
constexpr uint32_t drawMultiplier = 239;
constexpr uint32_t drawModulus = 65536;
constexpr int32_t wordBits = 32;

// Pieces of the kind whose word holds every bit of the pattern.
static int32_t countMatches(const FeatureList& features,
                            int32_t kind, uint32_t pattern) {
  int32_t count = 0;
  for (const PieceFeature feature : features) {
    if (feature.kind == kind && (feature.configuration & pattern) == pattern) {
      ++count;
    }
  }
  return count;
}

void Learner::buildPatternTrees(int32_t depth) {
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    model.clearTree(kind);
    int32_t total = 0;
    for (int32_t bit = 0; bit < wordBits; ++bit) {
      total += buildNode(kind, 1u << bit, bit + 1, depth, 0);
    }
    std::cout << "Configuration count for piece " << kind << ": " << total
              << "\n";
  }
  std::cout << "\n";
}

int32_t Learner::buildNode(int32_t kind, uint32_t pattern, int32_t nextBit,
                           int32_t depth, uint32_t childBits) {
  if (!isFrequent(kind, pattern)) return 0;

  // The node goes in before its children: the tree stays in pre-order.
  const size_t index = model.appendNode(kind);
  model.nodeAt(kind, index).pattern = pattern;
  int32_t size = 1;

  // Extensions by one bit above every bit added so far.
  if (depth >= 1) {
    for (int32_t bit = nextBit; bit < wordBits; ++bit) {
      const uint32_t extension = 1u << bit;
      const int32_t childSize =
          buildNode(kind, pattern | extension, bit + 1, depth - 1, 0);
      if (childSize > 0) {
        size += childSize;
        childBits |= extension;
      }
    }
  } else {
    childBits = 0;
  }

  // Fetched again: the children's appends may have moved the tree.
  WeightNode& node = model.nodeAt(kind, index);
  node.subtreeSize = static_cast<uint32_t>(size);
  node.childBits = childBits;
  return size;
}

bool Learner::isFrequent(int32_t kind, uint32_t pattern, int32_t minCount,
                         int32_t maxDraws) {
  const size_t n = currentStore == nullptr ? 0 : currentStore->size();
  if (n == 0 || maxDraws < 1) return false;
  uint32_t seed = drawSeed;
  int64_t total = 0;
  for (int32_t draw = 0; draw < maxDraws; ++draw) {
    const uint32_t a = (seed * drawMultiplier) % drawModulus;
    seed = (a * drawMultiplier) % drawModulus;
    const uint32_t index = (a * drawModulus + seed) % static_cast<uint32_t>(n);
    const Sample& sample = (*currentStore)[index];
    const int32_t net = countMatches(sample.ownFeatures(), kind, pattern) -
                        countMatches(sample.opponentFeatures(), kind, pattern);
    total += std::abs(net);
    if (total >= minCount) return true;
  }
  return false;
}
