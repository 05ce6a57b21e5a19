// The walk of a pattern tree for one configuration word: every node whose
// pattern the word contains, in array order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eval/WeightTable.h"

// Visits, in array order, every node of the tree whose pattern the word
// contains. A node that does not apply cannot have children that apply, and
// a node whose child bits the word lacks has no child that applies, so in
// both cases its whole subtree is passed over in one step.
template <typename Tree, typename Visit>
void walkTree(Tree& tree, uint32_t word, Visit&& visit) {
  const size_t count = tree.size();
  size_t i = 0;
  while (i < count) {
    auto& node = tree[i];
    // Every subtree size is at least 1: the trees are built so, and a
    // network.dat that says otherwise is refused whole when it is read.
    if ((node.pattern & word) == node.pattern) {
      visit(node);
      i += (word & node.childBits) != 0 ? 1 : node.subtreeSize;
    } else {
      i += node.subtreeSize;
    }
  }
}

// The tree sum of a word: the weights of the nodes that apply, added in
// walk order in double precision.
inline double treeSum(const PatternTree& tree, uint32_t word) {
  double sum = 0.0;
  walkTree(tree, word, [&](const WeightNode& node) { sum += node.weight; });
  return sum;
}
