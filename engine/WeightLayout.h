// A weight table as the walk reads it: the nodes of every tree in the
// file's order and, for the trees of the shape the learner grows, a
// layout that leads from each node straight to its children that apply.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "marrowdale/Evaluation.h"

namespace marrowdale {

constexpr int TreeCount = PositionTypeCount * KindCount;

struct Weights::Table {
  // The nodes of all trees, tree after tree by type and then kind.
  std::vector<Node> nodes;
  std::array<uint32_t, TreeCount + 1> treeStarts{};
  uint64_t identity = 0;  // tells a SumCache which table filled it

  // The learner grows trees whose roots hold one bit each, in ascending
  // order, and whose nodes each hold their parent's bits and one more,
  // the children in ascending order of that bit, with child bits that
  // name exactly the children's bits. In such a tree the nodes a word
  // reaches are those whose added bits the word holds, met in the same
  // order as by the walk over the array, so their sum is the same to the
  // bit. For each node, and for the roots of each tree as the children of
  // none, `slots` lists the children's places by ascending bit from
  // `firstSlot`.
  std::vector<uint32_t> firstSlot;  // per node
  std::vector<uint32_t> slots;
  std::array<uint32_t, TreeCount> rootBits{};
  std::array<uint32_t, TreeCount> rootSlot{};
  std::array<bool, TreeCount> shaped{};  // the layout holds for the tree

  // The tree sum of a word in tree type * KindCount + kind.
  double sum(int tree, uint32_t word) const;
};

}  // namespace marrowdale
