// The learner's steps that reach across ranks: where each rank's share of
// a store lies, and the draws of the frequency test over the positions of
// all ranks.
#include <cstring>
#include <string>
#include <vector>

#include "learn/FrequencyDraws.h"
#include "learn/Learner.h"

namespace {

// Whole numbers written into a rank's bytes and read back.
void put(std::string& bytes, uint64_t number) {
  bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

uint64_t take(const std::string& bytes, size_t& at) {
  uint64_t number = 0;
  std::memcpy(&number, bytes.data() + at, sizeof number);
  at += sizeof number;
  return number;
}

}  // namespace

void Learner::shareStores(const std::string& failure) {
  agreeOnFailure(model.ranks, failure);
  std::string sizes;
  for (const SampleStore& store : sampleStores) put(sizes, store.size());
  const std::vector<std::string> everyRank = model.ranks->gather(sizes);
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    SampleStore& store = sampleStores[type];
    store.shared = true;
    store.shareBegin = 0;
    store.sharedTotal = 0;
    for (size_t rank = 0; rank < everyRank.size(); ++rank) {
      size_t at = sizeof(uint64_t) * static_cast<size_t>(type);
      const size_t count = take(everyRank[rank], at);
      if (rank < model.ranks->rank) store.shareBegin += count;
      store.sharedTotal += count;
    }
  }
}

// The draws of every trained type and kind are those of one process over
// the positions of all ranks. Every rank finds the same drawn positions
// and gives the words of those it holds; every rank then has every drawn
// position's words, in draw order, and grows the same trees.
void Learner::buildSharedPatternTrees() {
  constexpr int32_t typeCount = lastTrainedType - firstTrainedType + 1;
  constexpr size_t treeCount = typeCount * PieceKindCount;
  std::vector<FrequencyDraws::Drawn> drawn[treeCount];
  std::string mine;  // per position held: tree, place, words on each side
  std::vector<uint32_t> own, opponent;
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    const SampleStore& store = sampleStores[type];
    const size_t perSample = store.withMirrorImages ? 2 : 1;
    const size_t first = perSample * store.shareBegin;
    const size_t last = first + perSample * store.size();
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const size_t tree = (type - firstTrainedType) * PieceKindCount + kind;
      drawn[tree] =
          FrequencyDraws::drawnPositions(store.positionCount(), maximumDraws);
      for (size_t place = 0; place < drawn[tree].size(); ++place) {
        const size_t position = drawn[tree][place].position;
        if (position < first || position >= last) continue;
        own.clear();
        opponent.clear();
        FrequencyDraws::wordsOf(store, position - first, kind, own, opponent);
        put(mine, tree);
        put(mine, place);
        put(mine, own.size());
        put(mine, opponent.size());
        for (const uint32_t word : own) put(mine, word);
        for (const uint32_t word : opponent) put(mine, word);
      }
    }
  }
  const std::vector<std::string> everyRank = model.ranks->gather(mine);
  // Every drawn position's words: own, then opponent.
  std::vector<std::vector<uint32_t>> words[treeCount];
  std::vector<size_t> ownCounts[treeCount];
  for (size_t tree = 0; tree < treeCount; ++tree) {
    words[tree].resize(drawn[tree].size());
    ownCounts[tree].resize(drawn[tree].size());
  }
  for (const std::string& bytes : everyRank) {
    for (size_t at = 0; at < bytes.size();) {
      const size_t tree = take(bytes, at);
      const size_t place = take(bytes, at);
      const size_t owned = take(bytes, at);
      const size_t opposed = take(bytes, at);
      std::vector<uint32_t>& list = words[tree][place];
      for (size_t i = 0; i < owned + opposed; ++i)
        list.push_back(static_cast<uint32_t>(take(bytes, at)));
      ownCounts[tree][place] = owned;
    }
  }

  // The trees grow from the draws, side by side on the workers.
  int32_t totals[treeCount] = {};
  auto grow = [&](size_t tree) {
    const int32_t type =
        firstTrainedType + static_cast<int32_t>(tree) / PieceKindCount;
    const int32_t kind = static_cast<int32_t>(tree) % PieceKindCount;
    FrequencyDraws draws(kind);
    for (size_t place = 0; place < drawn[tree].size(); ++place) {
      const std::vector<uint32_t>& list = words[tree][place];
      const std::span<const uint32_t> all(list);
      draws.add(all.first(ownCounts[tree][place]),
                all.subspan(ownCounts[tree][place]), drawn[tree][place].times);
    }
    totals[tree] = growPatternTree(weightTable.trees[type][kind], draws,
                                   patternDepth, treeRules());
  };
  if (WorkerPool* workers = model.workers())
    workers->forEachPart(treeCount, [&](size_t, size_t tree) { grow(tree); });
  else
    for (size_t tree = 0; tree < treeCount; ++tree) grow(tree);
  reportGrownTrees(totals);
}
