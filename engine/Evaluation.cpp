// Tree sums, their cache and the value of a position.
#include "marrowdale/Evaluation.h"

#include <algorithm>

#include "WeightLayout.h"

namespace marrowdale {

namespace {

// Visits, in tree order, every node whose pattern the word holds. A node
// that does not apply cannot have children that apply, and a node whose
// child bits the word lacks has no child that applies: either way its
// whole subtree is passed over in one step.
double walkSum(const Weights::Node* tree, size_t count, uint32_t word) {
  double sum = 0.0;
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

// The set bits of a word, counted without a machine instruction that not
// every target has.
uint32_t bitCount(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return (x * 0x01010101u) >> 24;
}

bool isTree(int type, Kind kind) {
  return type >= 0 && type < PositionTypeCount && kind <= King;
}

// A description whose type, counts, kinds and colours address trees: one
// that describe() made, or one built as it would build it.
bool isWhole(const Description& description) {
  const int count = description.count, own = description.ownCount;
  if (description.type < 0 || description.type >= PositionTypeCount ||
      own < 0 || own > count || count > int(description.pieces.size()))
    return false;
  for (int i = 0; i < count; ++i)
    if (description.pieces[i].kind > King ||
        description.pieces[i].colour > White)
      return false;
  return true;
}

}  // namespace

// From a node (or the roots), to each child whose added bit the word
// holds, lowest bit first: the walk's own order, without a look at the
// children that do not apply.
double Weights::Table::sum(int tree, uint32_t word) const {
  const uint32_t start = treeStarts[tree];
  if (!shaped[tree])
    return walkSum(nodes.data() + start, treeStarts[tree + 1] - start, word);
  struct Level {
    uint32_t bits;     // the bits the children add
    uint32_t pending;  // those of them the word holds, not visited yet
    uint32_t first;    // the children's first slot
  };
  Level levels[33];  // each level adds one bit
  int depth = 0;
  levels[0] = {rootBits[tree], rootBits[tree] & word, rootSlot[tree]};
  double sum = 0.0;
  while (depth >= 0) {
    Level& level = levels[depth];
    if (level.pending == 0) {
      --depth;
      continue;
    }
    const uint32_t next = level.pending & (0u - level.pending);
    level.pending ^= next;
    const uint32_t node =
        slots[level.first + bitCount(level.bits & (next - 1))];
    sum += nodes[node].weight;
    const uint32_t childBits = nodes[node].childBits;
    if (childBits & word)
      levels[++depth] = {childBits, childBits & word, firstSlot[node]};
  }
  return sum;
}

double Weights::treeSum(int type, Kind kind, uint32_t word) const {
  return isTree(type, kind) ? table->sum(type * KindCount + kind, word) : 0.0;
}

// --- The cache ---------------------------------------------------------------

SumCache::SumCache(int sizeLog2) {
  sizeLog2 = std::clamp(sizeLog2, 10, 24);
  buckets.assign(size_t{1} << (sizeLog2 - 1), Bucket{});
  mask = buckets.size() - 1;
}

void SumCache::clear() { std::fill(buckets.begin(), buckets.end(), Bucket{}); }

void SumCache::use(const Weights& weights) {
  if (table == weights.table->identity) return;
  clear();
  table = weights.table->identity;
}

// The tree and the word, as an entry keeps them.
static uint64_t keyOf(uint32_t tree, uint32_t word) {
  return uint64_t{tree} << 32 | word;
}

// The key mixed by one multiplication; the top 24 bits of the product
// pick the bucket.
static uint64_t bucketOf(uint64_t key, uint64_t mask) {
  return ((key * 0x9e3779b97f4a7c15u) >> 40) & mask;
}

double SumCache::probe(Bucket& bucket, uint64_t key,
                       const Weights::Table& trees) {
  Entry* entry = bucket.entries;
  if (entry[0].key == key) return entry[0].sum;
  if (entry[1].key == key) return entry[1].sum;
  ++missCount;
  const double sum =
      trees.sum(static_cast<int>(key >> 32), static_cast<uint32_t>(key));
  entry[1] = entry[0];
  entry[0] = Entry{key, sum};
  return sum;
}

double SumCache::treeSum(const Weights& weights, int type, Kind kind,
                         uint32_t word) {
  if (!isTree(type, kind)) return 0.0;
  use(weights);
  const uint64_t key =
      keyOf(static_cast<uint32_t>(type * KindCount + kind), word);
  ++probeCount;
  return probe(buckets[bucketOf(key, mask)], key, *weights.table);
}

double SumCache::value(const Weights& weights, const Description& description) {
  use(weights);
  const Weights::Table& trees = *weights.table;
  const uint32_t firstTree =
      static_cast<uint32_t>(description.type) * KindCount;
  auto sumOf = [&](int i) {
    const uint64_t key =
        keyOf(firstTree + description.pieces[i].kind, description.words[i]);
    return probe(buckets[bucketOf(key, mask)], key, trees);
  };
  // The other side's sums are taken away: adding each negated sum, as the
  // learner does, gives the same double.
  double value = 0.0;
  for (int i = 0; i < description.ownCount; ++i) value += sumOf(i);
  for (int i = description.ownCount; i < description.count; ++i)
    value -= sumOf(i);
  probeCount += static_cast<uint64_t>(description.count);
  return value;
}

// --- Values ------------------------------------------------------------------

double evaluate(const Weights& weights, const Position& position,
                SumCache* cache) {
  return evaluate(weights, describe(position), cache);
}

double evaluate(const Weights& weights, const Description& description,
                SumCache* cache) {
  if (!isWhole(description)) return 0.0;
  if (cache != nullptr) return cache->value(weights, description);
  const Weights::Table& trees = *weights.table;
  const int firstTree = description.type * KindCount;
  double value = 0.0;
  for (int i = 0; i < description.count; ++i) {
    const double sum =
        trees.sum(firstTree + description.pieces[i].kind, description.words[i]);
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
