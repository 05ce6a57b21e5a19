// Tree sums, their cache and the value of a position.
#include "marrowdale/Evaluation.h"

#include <algorithm>

namespace marrowdale {

namespace {

// Visits, in tree order, every node whose pattern the word holds. A node
// that does not apply cannot have children that apply, and a node whose
// child bits the word lacks has no child that applies: either way its
// whole subtree is passed over in one step.
double walkSum(std::span<const Weights::Node> tree, uint32_t word) {
  double sum = 0.0;
  const size_t count = tree.size();
  size_t i = 0;
  while (i < count) {
    const Weights::Node& node = tree[i];
    if ((node.pattern & word) == node.pattern) {
      sum += node.weight;
      i += (word & node.childBits) != 0 ? 1 : node.subtreeSize;
    } else {
      i += node.subtreeSize;
    }
  }
  return sum;
}

bool isTree(int type, Kind kind) {
  return type >= 0 && type < PositionTypeCount && kind <= King;
}

}  // namespace

double Weights::treeSum(int type, Kind kind, uint32_t word) const {
  return isTree(type, kind) ? walkSum(tree(type, kind), word) : 0.0;
}

// --- The cache ---------------------------------------------------------------

SumCache::SumCache(int sizeLog2) {
  sizeLog2 = std::clamp(sizeLog2, 10, 28);
  entries.assign(size_t{1} << sizeLog2, Entry{0, 0, 0.0});
  shift = 64 - sizeLog2;
}

void SumCache::clear() {
  std::fill(entries.begin(), entries.end(), Entry{0, 0, 0.0});
}

double SumCache::treeSum(const Weights& weights, int type, Kind kind,
                         uint32_t word) {
  if (!isTree(type, kind)) return 0.0;
  if (table != weights.identity) {
    clear();
    table = weights.identity;
  }
  // The tree and the word mixed by one multiplication; the high bits of
  // the product pick the entry.
  const uint32_t tree = static_cast<uint32_t>(type * KindCount + kind);
  const uint64_t key = (uint64_t{tree} << 32 | word) * 0x9e3779b97f4a7c15u;
  Entry& entry = entries[key >> shift];
  if (entry.word == word && entry.tree == tree) {
    ++hitCount;
    return entry.sum;
  }
  ++missCount;
  const double sum = weights.treeSum(type, kind, word);
  entry = Entry{word, tree, sum};
  return sum;
}

// --- Values ------------------------------------------------------------------

double evaluate(const Weights& weights, const Position& position,
                SumCache* cache) {
  const Description description = describe(position);
  double value = 0.0;
  for (int i = 0; i < description.count; ++i) {
    const Kind kind = description.pieces[i].kind;
    const uint32_t word = description.words[i];
    const double sum =
        cache != nullptr ? cache->treeSum(weights, description.type, kind, word)
                         : weights.treeSum(description.type, kind, word);
    // The other side's sums are taken away: adding each negated sum, as
    // the learner does, gives the same double.
    if (i < description.ownCount)
      value += sum;
    else
      value -= sum;
  }
  return value;
}

Evaluation explain(const Weights& weights, const Position& position) {
  Evaluation evaluation;
  static_cast<Description&>(evaluation) = describe(position);
  for (int i = 0; i < evaluation.count; ++i) {
    const double sum = weights.treeSum(
        evaluation.type, evaluation.pieces[i].kind, evaluation.words[i]);
    evaluation.sums[i] = sum;
    (i < evaluation.ownCount ? evaluation.ownSum : evaluation.opponentSum) +=
        sum;
    evaluation.value += evaluation.share(i);
  }
  return evaluation;
}

}  // namespace marrowdale
