// The objective: the value of a sample from the pattern trees of the
// current row, its cached form, and the per-node sums the fitting needs.
#include <cmath>
#include <cstdint>

#include "eval/Evaluator.h"
#include "eval/TreeWalk.h"

// The tree sum of one piece, looked up in or entered into its cache. A miss
// gives the exact sum and keeps it rounded to single precision; a hit gives
// the kept value. The sign folds the side into the cached sum.
static double cachedSum(SumCache& cache, PatternTree& tree, uint32_t word,
                        double sign) {
  SumCacheEntry& entry = cache.entries[SumCache::indexOf(word)];
  if (entry.word == word) return entry.sum;
  double sum = 0.0;
  walkTree(tree, word, [&](WeightNode& node) { sum += sign * node.weight; });
  entry.word = word;
  entry.sum = static_cast<float>(sum);
  return sum;
}

double Evaluator::evaluate(const Sample& sample) {
  sumCacheState = SumCacheState::Unknown;
  double value = 0.0;
  for (const PieceFeature feature : sample.ownFeatures()) {
    value += cachedSum(*ownCaches[feature.kind], currentRow[feature.kind],
                       feature.configuration, 1.0);
  }
  for (const PieceFeature feature : sample.opponentFeatures()) {
    value += cachedSum(*opponentCaches[feature.kind], currentRow[feature.kind],
                       feature.configuration, -1.0);
  }
  return value;
}

double Evaluator::evaluateWithSlope(const Sample& sample, double& slope) {
  double value = 0.0;
  slope = 0.0;
  for (const PieceFeature feature : sample.ownFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration,
             [&](WeightNode& node) {
               value += node.weight;
               slope += node.preconditioner * node.gradient;
             });
  }
  for (const PieceFeature feature : sample.opponentFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration,
             [&](WeightNode& node) {
               value -= node.weight;
               slope -= node.preconditioner * node.gradient;
             });
  }
  return value;
}

double Evaluator::evaluateAndCount(const Sample& sample) {
  // Net count: own pieces minus opponent pieces the node applies to.
  double value = 0.0;
  for (const PieceFeature feature : sample.ownFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration,
             [&](WeightNode& node) {
               value += node.weight;
               node.netCount += 1;
             });
  }
  for (const PieceFeature feature : sample.opponentFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration,
             [&](WeightNode& node) {
               value -= node.weight;
               node.netCount -= 1;
             });
  }

  // Square and reset: the first visit of a node takes its count, every
  // later visit in this sample finds it 0.
  auto collect = [](WeightNode& node) {
    if (node.netCount != 0) {
      const int64_t net = node.netCount;
      node.preconditioner += static_cast<double>(net * net);
    }
    node.netCount = 0;
  };
  for (const PieceFeature feature : sample.ownFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration, collect);
  }
  for (const PieceFeature feature : sample.opponentFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration, collect);
  }
  return value;
}

void Evaluator::addGradient(const Sample& sample, double amount) {
  for (const PieceFeature feature : sample.ownFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration,
             [&](WeightNode& node) { node.gradient += amount; });
  }
  for (const PieceFeature feature : sample.opponentFeatures()) {
    walkTree(currentRow[feature.kind], feature.configuration,
             [&](WeightNode& node) { node.gradient -= amount; });
  }
}

double Evaluator::hitPercentage(const SampleStore& store) {
  // A hit is an absolute error below 1.0; exactly 1.0 is a miss.
  int64_t hits = 0;
  if (cachedPass(store)) {
    for (size_t s = 0; s < store.size(); ++s)
      if (std::fabs(walks.target(s) - walks.values()[s]) < 1.0) ++hits;
    walks.fillCaches(ownCaches, opponentCaches);
    sumCacheState = SumCacheState::AfterWalkPass;
    hits = countOverRanks(ranks, hits);
  } else {
    needsNoRanks();
    for (const Sample& sample : store) {
      if (std::fabs(targetOf(sample) - evaluate(sample)) < 1.0) ++hits;
    }
  }
  // A mirror image hits as its sample does: hits and samples both count
  // twice, which leaves the percentage as it is.
  if (store.sampleTotal() == 0) return 100.0;
  return static_cast<double>(100 * hits) /
         static_cast<double>(store.sampleTotal());
}
