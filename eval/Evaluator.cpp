// The evaluator's life cycle, its sum caches and the node lists of the
// current weight row.
#include "eval/Evaluator.h"

#include <algorithm>

bool Evaluator::networkLoaded = false;

void SumCache::clear() {
  std::fill(std::begin(entries), std::end(entries), SumCacheEntry{0, 0.0f});
}

Evaluator::Evaluator() {
  for (SumCache*& cache : ownCaches) cache = new SumCache();
  for (SumCache*& cache : opponentCaches) cache = new SumCache();
  if (!networkLoaded) {
    networkLoaded = true;
    loadNetwork();
  }
  currentRow = weightTable.trees[13];
}

Evaluator::~Evaluator() {
  for (SumCache* cache : ownCaches) delete cache;
  for (SumCache* cache : opponentCaches) delete cache;
}

void Evaluator::clearSumCaches() {
  for (SumCache* cache : ownCaches) cache->clear();
  for (SumCache* cache : opponentCaches) cache->clear();
  sumCacheState = SumCacheState::Cleared;
}
