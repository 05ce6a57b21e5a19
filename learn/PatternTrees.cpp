// Growing the pattern trees of the current type: bit sets that occur often
// enough in its samples, single bits first, each extended only when kept.
#include <cstdint>
#include <iostream>

#include "engine/ModelDefinitions.h"
#include "learn/FrequencyDraws.h"
#include "learn/Learner.h"
#include "learn/MaterialTable.h"

constexpr int32_t wordBits = 32;

// The samples the frequency test draws from: none without a current store.
static const SampleStore& drawnStore(const SampleStore* store) {
  static const SampleStore noSamples;
  return store != nullptr ? *store : noSamples;
}

// The frequency test of a tree's patterns: with `mirrored`, a pattern
// passes when its mirror image does. A pattern's mirror image has the
// mirror image of its pattern without its highest bit as the one it
// extends (the mirrored bits 20 and 21 are neighbours), so a tree grown by
// this test holds a pattern exactly when it holds its mirror image.
struct PatternTest {
  const FrequencyDraws& draws;
  bool mirrored;
  bool materialRoots;  // material roots kept whatever their frequency

  bool keeps(uint32_t pattern) const {
    if (materialRoots && isMaterialRoot(draws.kind(), pattern)) return true;
    if (draws.isFrequent(pattern, Learner::minimumCount)) return true;
    if (!mirrored) return false;
    const uint32_t image =
        marrowdale::model::mirroredWord(draws.kind(), pattern);
    return image != pattern && draws.isFrequent(image, Learner::minimumCount);
  }
};

// Grows the node of a pattern and its extensions at the end of the tree.
static int32_t growNode(PatternTree& tree, const PatternTest& test,
                        uint32_t pattern, int32_t nextBit, int32_t depth,
                        uint32_t childBits) {
  if (!test.keeps(pattern)) return 0;

  // The node goes in before its children: the tree stays in pre-order.
  const size_t index = tree.size();
  tree.emplace_back();
  tree[index].pattern = pattern;
  int32_t size = 1;

  // Extensions by one bit above every bit added so far.
  if (depth >= 1) {
    for (int32_t bit = nextBit; bit < wordBits; ++bit) {
      const uint32_t extension = 1u << bit;
      const int32_t childSize =
          growNode(tree, test, pattern | extension, bit + 1, depth - 1, 0);
      if (childSize > 0) {
        size += childSize;
        childBits |= extension;
      }
    }
  } else {
    childBits = 0;
  }

  // Indexed again: the children's appends may have moved the tree.
  WeightNode& node = tree[index];
  node.subtreeSize = static_cast<uint32_t>(size);
  node.childBits = childBits;
  return size;
}

int32_t growPatternTree(PatternTree& tree, const SampleStore* store,
                        int32_t kind, int32_t depth, const TreeRules& rules) {
  // Every test of the kind's patterns reads the same draws.
  return growPatternTree(
      tree, FrequencyDraws(drawnStore(store), kind, Learner::maximumDraws),
      depth, rules);
}

int32_t growPatternTree(PatternTree& tree, const FrequencyDraws& draws,
                        int32_t depth, const TreeRules& rules) {
  tree.clear();
  const PatternTest test{draws, rules.mirrored, rules.materialRoots};
  int32_t total = 0;
  for (int32_t bit = 0; bit < wordBits; ++bit)
    total += growNode(tree, test, 1u << bit, bit + 1, depth, 0);
  return total;
}

void Learner::buildPatternTrees(int32_t depth) {
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    treeGrown(kind, growPatternTree(model.currentRow[kind], currentStore, kind,
                                    depth, treeRules()));
  }
  std::cout << "\n";
}

void Learner::treeGrown(int32_t kind, int32_t nodes) {
  std::cout << "Configuration count for piece " << kind << ": " << nodes
            << "\n";
  if (figures.phase == LearnPhase::trees && figures.type >= 0)
    figures.types[figures.type].nodes += nodes;
}

bool Learner::isFrequent(int32_t kind, uint32_t pattern, int32_t minCount,
                         int32_t maxDraws) {
  return FrequencyDraws(drawnStore(currentStore), kind, maxDraws)
      .isFrequent(pattern, minCount);
}
