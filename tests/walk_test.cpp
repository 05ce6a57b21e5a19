// The fitting replayed from the walk index against the fitting that walks
// the trees sample by sample: every printed line, every returned error and
// every node field must come out bit for bit the same, whichever layout the
// index uses, however wide its node numbers are and on however many
// threads its passes run.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "eval/Evaluator.h"
#include "learn/Learner.h"
#include "pgn/GameStore.h"
#include "tests/WeightNodes.h"

namespace {

// What a fitting run shows: its console output, the values it returned
// and every node of the row afterwards, fields as raw bits.
struct FitRecord {
  std::string output;
  std::vector<uint64_t> returned;
  std::vector<uint64_t> fields;
};

uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

void recordRow(const PatternTree* row, FitRecord& record) {
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    for (const WeightNode& node : row[kind]) {
      record.fields.push_back(std::bit_cast<uint32_t>(node.weight));
      record.fields.push_back(bitsOf(node.gradient));
      record.fields.push_back(bitsOf(node.direction));
      record.fields.push_back(bitsOf(node.preconditioner));
      record.fields.push_back(static_cast<uint64_t>(node.netCount));
    }
  }
}

// The learner's run over one type, and then the cache states a run never
// meets on its own: a report from cleared caches, two hit percentages in a
// row, a report after a lookup of the sample-by-sample kind.
FitRecord fitType(Evaluator& model, const SampleStore& store, bool indexed,
                  size_t layoutBudget, size_t threads = 1) {
  FitRecord record;
  model.setThreadCount(threads);
  model.indexedPasses = indexed;
  model.walks.sampleLayoutBudget = layoutBudget;
  model.clearSumCaches();
  model.resetWeights();
  testing::internal::CaptureStdout();
  if (indexed) {
    model.prepareWalks(store);
    // The passes share the work out, rather than falling back to one.
    EXPECT_EQ(model.walks.workerCount(), threads);
  }
  record.returned.push_back(bitsOf(model.startFitting(store)));
  for (int step = 0; step < 6; ++step)
    record.returned.push_back(bitsOf(model.fitStep(store, false)));
  record.returned.push_back(bitsOf(model.hitPercentage(store)));
  model.fitStep(store, true);
  model.fitStep(store, true);
  record.returned.push_back(bitsOf(model.hitPercentage(store)));
  record.returned.push_back(bitsOf(model.hitPercentage(store)));
  if (!store.empty())
    record.returned.push_back(bitsOf(model.evaluate(store[0])));
  model.fitStep(store, true);
  record.returned.push_back(bitsOf(model.fitStep(store, false)));
  record.output = testing::internal::GetCapturedStdout();
  recordRow(model.currentRow, record);
  model.releaseWalks();
  model.indexedPasses = true;
  model.walks.sampleLayoutBudget = WalkIndex::defaultSampleLayoutBudget;
  model.setThreadCount(1);
  return record;
}

// The fit walked sample by sample against the index with every sample laid
// out, with none and with the first part of them.
void expectSameFit(Evaluator& model, const SampleStore& store) {
  const FitRecord walked = fitType(model, store, false, 0);
  ASSERT_TRUE(model.walks.build(model.currentRow, store));
  const size_t partOfTheLayout = model.walks.visitCount();  // bytes
  model.walks.sampleLayoutBudget = partOfTheLayout;
  ASSERT_TRUE(model.walks.build(model.currentRow, store));
  if (store.size() > 4) {
    EXPECT_GT(model.walks.laidOutSamples(), 0u);
    EXPECT_LT(model.walks.laidOutSamples(), store.size());
  }
  // One thread, an even and an odd split, and more threads than most
  // stores here have nodes of some kinds.
  for (const size_t threads : {1, 2, 3, 8}) {
    for (const size_t budget :
         {WalkIndex::defaultSampleLayoutBudget, size_t{0}, partOfTheLayout}) {
      SCOPED_TRACE(testing::Message()
                   << threads << " threads, layout budget " << budget);
      const FitRecord indexed = fitType(model, store, true, budget, threads);
      EXPECT_EQ(indexed.output, walked.output);
      EXPECT_EQ(indexed.returned, walked.returned);
      EXPECT_TRUE(indexed.fields == walked.fields);
    }
  }
}

class WalkIndexTest : public testing::Test {
 protected:
  void SetUp() override { weightTable.clear(); }
  void TearDown() override { weightTable.clear(); }

  // The golden games harvested and every trained type's trees built, the
  // learner's output aside.
  void learnGoldenTrees() {
    GameStore games;
    ASSERT_TRUE(
        games.load(MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn"));
    testing::internal::CaptureStdout();
    learner.processGames(games);
    learner.buildAllPatternTrees();
    testing::internal::GetCapturedStdout();
  }

  // No network.dat is read: every row here is built by the test.
  bool noNetworkRead = (Evaluator::networkLoaded = true);
  Learner learner;
};

// Real games, real trees: every trained type of the golden games.
TEST_F(WalkIndexTest, FittingMatchesTheTreeWalksOnRealGames) {
  learnGoldenTrees();
  int32_t fitted = 0;
  for (int32_t type = 6; type <= 13; ++type) {
    SCOPED_TRACE(type);
    const SampleStore& store = learner.sampleStores[type];
    learner.model.classifyPosition(type, true);
    expectSameFit(learner.model, store);
    fitted += store.empty() ? 0 : 1;
    EXPECT_TRUE(learner.model.walks.build(learner.model.currentRow, store));
    EXPECT_EQ(learner.model.walks.laidOutSamples(), store.size());
  }
  EXPECT_GE(fitted, 6);
}

// Positions harvested more than once share their walks, and with them the
// uncached value and slope; their targets, and so their gradient amounts,
// are their own.
TEST_F(WalkIndexTest, FittingMatchesTheTreeWalksWithRepeatedPositions) {
  learnGoldenTrees();
  const int32_t type = 8;
  SampleStore store = learner.sampleStores[type];
  ASSERT_GE(store.size(), 10u);
  for (size_t i = 0; i < 10; i += 3) {
    Sample again = store[i];
    again.target += 40;
    store.insert(store.begin() + static_cast<std::ptrdiff_t>(2 * i + 5), again);
  }
  learner.model.classifyPosition(type, true);
  expectSameFit(learner.model, store);
}

// The golden games' largest type with a subtree of 33,000 nodes that no
// word reaches put in front of its pawn tree: every node then has a number
// beyond 16 bits, and every walk passes the subtree over in one step.
TEST_F(WalkIndexTest, FittingMatchesTheTreeWalksOnAWideRow) {
  learnGoldenTrees();
  int32_t type = 6;
  for (int32_t t = 7; t <= 13; ++t)
    if (learner.sampleStores[t].size() > learner.sampleStores[type].size())
      type = t;
  learner.model.classifyPosition(type, true);
  PatternTree& pawns = learner.model.currentRow[PawnKind];
  pawns.insert(pawns.begin(), 33000, nodeOf(0xFFFFFFFFu, 0, 0.0f, 1));
  pawns[0].subtreeSize = 33000;
  const SampleStore& store = learner.sampleStores[type];
  ASSERT_TRUE(learner.model.walks.build(learner.model.currentRow, store));
  EXPECT_GT(learner.model.walks.nodeCount(), 32768u);
  expectSameFit(learner.model, store);
}

// Words that share cache entries, own and opponent, with made-up weights:
// the values replayed from the walks from either start state, and the
// caches they leave, are those of the lookups themselves.
TEST_F(WalkIndexTest, CachedValuesFollowHitsMissesAndEvictions) {
  Evaluator model;
  model.classifyPosition(10, true);
  std::mt19937 random(7);
  for (int32_t kind : {PawnKind, KnightKind}) {
    for (int32_t bit = 0; bit < 24; ++bit) {
      const float weight = static_cast<float>(random() % 2000) / 7.0f - 140.0f;
      model.currentRow[kind].push_back(nodeOf(1u << bit, 0, weight, 1));
    }
  }
  // On index 0x26, (w >> 16) ^ (w & 65535), three words evict one another;
  // 0x0135 has an index of its own and hits once it is in.
  const uint32_t words[] = {0x00000026u, 0x00260000u, 0x00220004u, 0x00000135u};
  SampleStore store;
  for (int32_t s = 0; s < 40; ++s) {
    std::vector<PieceFeature> own, opponent;
    for (int32_t p = 0; p < 3; ++p) {
      own.push_back({words[random() % 4], static_cast<uint8_t>(random() % 2)});
      opponent.push_back(
          {words[random() % 4], static_cast<uint8_t>(random() % 2)});
    }
    store.emplace_back(own, opponent, 0);
  }
  WalkIndex& walks = model.walks;
  ASSERT_TRUE(walks.build(model.currentRow, store));
  for (const WalkIndex::CacheStart start :
       {WalkIndex::CacheStart::Cleared, WalkIndex::CacheStart::AfterPass}) {
    walks.cachedValues(model.currentRow, start);
    if (start == WalkIndex::CacheStart::Cleared) model.clearSumCaches();
    int32_t differences = 0;
    for (size_t s = 0; s < store.size(); ++s) {
      differences += model.evaluate(store[s]) != walks.values()[s];
    }
    EXPECT_EQ(differences, 0);
  }
  // The caches one pass leaves, rebuilt from the walks.
  std::vector<SumCacheEntry> looked;
  for (SumCache* cache : model.ownCaches)
    looked.insert(looked.end(), cache->entries,
                  cache->entries + SumCache::size);
  for (SumCache* cache : model.opponentCaches)
    looked.insert(looked.end(), cache->entries,
                  cache->entries + SumCache::size);
  model.clearSumCaches();
  walks.fillCaches(model.ownCaches, model.opponentCaches);
  size_t index = 0;
  int32_t differences = 0;
  for (SumCache* cache : model.ownCaches)
    for (const SumCacheEntry& entry : cache->entries)
      differences += entry.word != looked[index].word ||
                     std::bit_cast<uint32_t>(entry.sum) !=
                         std::bit_cast<uint32_t>(looked[index++].sum);
  for (SumCache* cache : model.opponentCaches)
    for (const SumCacheEntry& entry : cache->entries)
      differences += entry.word != looked[index].word ||
                     std::bit_cast<uint32_t>(entry.sum) !=
                         std::bit_cast<uint32_t>(looked[index++].sum);
  EXPECT_EQ(differences, 0);
}

// A pass over another store after a hit percentage finds the caches that
// pass filled with the first store's words: the walks made for the second
// store must not take them for caches that their own pass filled.
TEST_F(WalkIndexTest, PassesOverAnotherStoreAfterAHitPercentageMatch) {
  learnGoldenTrees();
  const int32_t type = 8;
  Evaluator& model = learner.model;
  model.classifyPosition(type, true);
  const SampleStore& first = learner.sampleStores[type];
  ASSERT_GE(first.size(), 10u);
  const SampleStore second(first.rbegin(), first.rend() - 3);
  auto run = [&](bool indexed) {
    model.indexedPasses = indexed;
    model.clearSumCaches();
    std::mt19937 random(11);
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      for (WeightNode& node : model.currentRow[kind])
        node.weight = static_cast<float>(random() % 2000) / 7.0f - 140.0f;
    FitRecord record;
    testing::internal::CaptureStdout();
    model.startFitting(first);
    record.returned.push_back(bitsOf(model.hitPercentage(first)));
    record.returned.push_back(bitsOf(model.fitStep(second, false)));
    record.returned.push_back(bitsOf(model.hitPercentage(second)));
    record.returned.push_back(bitsOf(model.hitPercentage(first)));
    record.returned.push_back(bitsOf(model.evaluate(second[0])));
    record.output = testing::internal::GetCapturedStdout();
    recordRow(model.currentRow, record);
    model.releaseWalks();
    model.indexedPasses = true;
    return record;
  };
  const FitRecord walked = run(false);
  const FitRecord indexed = run(true);
  EXPECT_EQ(indexed.output, walked.output);
  EXPECT_EQ(indexed.returned, walked.returned);
  EXPECT_TRUE(indexed.fields == walked.fields);
}

// The index covers the store it was made from and the trees it walked,
// and nothing else.
TEST_F(WalkIndexTest, CoversOnlyItsStoreAndTrees) {
  Evaluator model;
  model.classifyPosition(8, true);
  model.currentRow[PawnKind].push_back(nodeOf(1, 0, 0.0f, 1));
  SampleStore store = {Sample({{{1, PawnKind}}}, {}, 4)};
  SampleStore other = store;
  WalkIndex& walks = model.walks;
  ASSERT_TRUE(walks.build(model.currentRow, store));
  EXPECT_TRUE(walks.covers(model.currentRow, store));
  EXPECT_FALSE(walks.covers(model.currentRow, other));
  EXPECT_FALSE(walks.covers(weightTable.trees[9], store));
  model.currentRow[PawnKind][0].weight = 3.0f;  // weights do not matter
  EXPECT_TRUE(walks.covers(model.currentRow, store));
  model.currentRow[PawnKind][0].pattern = 3;
  EXPECT_FALSE(walks.covers(model.currentRow, store));
  model.currentRow[PawnKind][0].pattern = 1;
  store.push_back(store[0]);
  EXPECT_FALSE(walks.covers(model.currentRow, store));
}

// A team runs every part of every task exactly once, never two parts at
// once under one worker number, and what one task wrote is there for the
// next, through many tasks in a row.
TEST(WorkerPool, RunsEveryPartOnceAndTaskAfterTask) {
  for (const size_t size : {1, 2, 3, 8}) {
    SCOPED_TRACE(size);
    WorkerPool team(size);
    ASSERT_EQ(team.size(), size);
    for (const size_t parts : {size_t{0}, size_t{1}, size, 5 * size + 3}) {
      SCOPED_TRACE(parts);
      // Task t marks t + 1 at every part in row t % 2 and reads, at the
      // part before (round the row), what task t - 1 marked.
      std::vector<size_t> marks[2] = {std::vector<size_t>(parts, 0),
                                      std::vector<size_t>(parts, 0)};
      std::vector<size_t> runs(parts, 0), seen(parts, 0);
      std::vector<std::atomic<int>> busy(size);
      int overlaps = 0;
      std::atomic<int> overlapsSeen = 0;
      for (size_t task = 0; task < 100; ++task) {
        team.forEachPart(parts, [&](size_t worker, size_t part) {
          if (busy[worker]++ != 0) ++overlapsSeen;
          seen[part] +=
              marks[(task + 1) % 2][(part + parts - 1) % parts] == task;
          marks[task % 2][part] = task + 1;
          ++runs[part];
          --busy[worker];
        });
      }
      overlaps = overlapsSeen;
      EXPECT_EQ(runs, std::vector<size_t>(parts, 100));
      EXPECT_EQ(seen, std::vector<size_t>(parts, 100));
      EXPECT_EQ(overlaps, 0);
    }
  }
}

}  // namespace
