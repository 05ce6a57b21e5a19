// The learner: the objective and its caches, the fitting, the pattern
// trees, the sample store, the harvest of replayed games and the training
// schedule with all its report lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/Piece.h"
#include "eval/Evaluator.h"
#include "learn/Learner.h"
#include "learn/RidgeFit.h"
#include "learn/Validation.h"
#include "pgn/GameStore.h"
#include "tests/WeightNodes.h"

// --- Helpers ---------------------------------------------------------------

static uint32_t bits(std::initializer_list<int> list) {
  uint32_t word = 0;
  for (int bit : list) word |= 1u << bit;
  return word;
}

static PieceFeature feature(uint32_t word, int kind = PawnKind) {
  return PieceFeature{word, static_cast<uint8_t>(kind)};
}

static Sample makeSample(int32_t target, std::vector<PieceFeature> own,
                         std::vector<PieceFeature> opponent = {}) {
  return Sample(own, opponent, target);
}

// Runs the test body in a fresh directory, so that network.dat is the
// test's own; the old working directory comes back afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    oldPath = std::filesystem::current_path();
    std::string name =
        (std::filesystem::temp_directory_path() / "learn_test_XXXXXX").string();
    path = mkdtemp(name.data());
    std::filesystem::current_path(path);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(oldPath);
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path;

 private:
  std::filesystem::path oldPath;
};

static std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// A learner working on the hand-built row of one position type; the table
// is emptied before and after.
class LearnerFixture : public testing::Test {
 protected:
  static constexpr int32_t type = 9;
  void SetUp() override {
    weightTable.clear();
    learner.model.currentRow = weightTable.trees[type];
    learner.model.clearSumCaches();
    learner.currentStore = &learner.sampleStores[type];
  }
  void TearDown() override { weightTable.clear(); }
  PatternTree& tree(int kind = PawnKind) {
    return weightTable.trees[type][kind];
  }
  SampleStore& store() { return *learner.currentStore; }

  Learner learner;
};

// --- Objective --------------------------------------------------------------

using ObjectiveTest = LearnerFixture;

// A tree with trap nodes that break the pre-order rule on purpose: a walk
// that steps into a subtree it should have passed over picks up their
// weight 64.
static void buildTrapTree(PatternTree& tree) {
  tree.push_back(nodeOf(bits({3, 17}), bits({22}), 1.0f, 3));
  tree.push_back(nodeOf(bits({3, 17, 22}), 0, 2.0f, 1));
  tree.push_back(nodeOf(bits({3}), 0, 64.0f, 1));  // trap inside {3, 17}
  tree.push_back(nodeOf(bits({22}), 0, 4.0f, 1));
}

TEST_F(ObjectiveTest, WalkSkipsSubtreesThatCannotApply) {
  buildTrapTree(tree());
  struct Case {
    uint32_t word;
    double sum;
  };
  const Case cases[] = {
      {bits({3, 17, 22}), 1 + 2 + 64 + 4},  // into the children
      {bits({3, 17, 22, 30}), 1 + 2 + 64 + 4},
      {bits({3, 17}), 1},  // applies, but lacks every child bit
      {bits({3, 22}), 4},  // {3, 17} fails: its subtree goes in one step
      {bits({22}), 4},
      {bits({5}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const Sample own = makeSample(0, {feature(c.word)});
    const Sample opponent = makeSample(0, {}, {feature(c.word)});
    double slope = 0.0;
    EXPECT_EQ(learner.model.evaluate(own), c.sum);
    EXPECT_EQ(learner.model.evaluate(opponent), -c.sum);
    EXPECT_EQ(learner.model.evaluateWithSlope(own, slope), c.sum);
    EXPECT_EQ(learner.model.evaluateAndCount(opponent), -c.sum);
  }
}

TEST_F(ObjectiveTest, EmptyTreeGivesZero) {
  const Sample sample =
      makeSample(7, {feature(bits({1, 2}))}, {feature(bits({1}), KnightKind)});
  double slope = 1.0;
  EXPECT_EQ(learner.model.evaluate(sample), 0.0);
  EXPECT_EQ(learner.model.evaluateWithSlope(sample, slope), 0.0);
  EXPECT_EQ(slope, 0.0);
}

// Sums of 1 + 2^-30 are exact in double but round to 1 in single
// precision: a miss adds the exact sum, a hit the rounded one.
TEST_F(ObjectiveTest, CacheMissAddsExactSumAndHitAddsRoundedSum) {
  const double tiny = std::ldexp(1.0, -30);
  tree().push_back(nodeOf(bits({0}), bits({1}), 1.0f, 2));
  tree().push_back(nodeOf(bits({0, 1}), 0, static_cast<float>(tiny), 1));
  const uint32_t word = bits({0, 1});
  const Sample twoPawns = makeSample(0, {feature(word), feature(word)});
  Evaluator& model = learner.model;

  EXPECT_EQ(model.evaluate(twoPawns), (1.0 + tiny) + 1.0);
  EXPECT_EQ(model.evaluate(twoPawns), 2.0);
  double slope = 0.0;
  EXPECT_EQ(model.evaluateWithSlope(twoPawns, slope), 2.0 + 2.0 * tiny);
  model.clearSumCaches();
  EXPECT_EQ(model.evaluate(twoPawns), 2.0 + tiny);

  // The two sides have caches of their own; the opponent's keeps the sum
  // with its sign reversed.
  model.clearSumCaches();
  const Sample opponent = makeSample(0, {}, {feature(word)});
  const Sample own = makeSample(0, {feature(word)});
  EXPECT_EQ(model.evaluate(opponent), -(1.0 + tiny));
  EXPECT_EQ(model.evaluate(own), 1.0 + tiny);
  EXPECT_EQ(model.evaluate(opponent), -1.0);
  EXPECT_EQ(model.evaluate(own), 1.0);
}

TEST_F(ObjectiveTest, CacheKeepsSumsUntilCleared) {
  tree().push_back(nodeOf(bits({4}), 0, 3.0f, 1));
  const Sample sample = makeSample(0, {feature(bits({4, 6}), PawnKind)});
  EXPECT_EQ(learner.model.evaluate(sample), 3.0);
  tree()[0].weight = 5.0f;
  EXPECT_EQ(learner.model.evaluate(sample), 3.0);  // the kept sum
  learner.model.clearSumCaches();
  EXPECT_EQ(learner.model.evaluate(sample), 5.0);
}

TEST_F(ObjectiveTest, WordsSharingACacheEntryEvictEachOther) {
  const uint32_t first = 0x00010002u;   // bits 1 and 16
  const uint32_t second = 0x00020001u;  // bits 0 and 17
  ASSERT_EQ(SumCache::indexOf(first), SumCache::indexOf(second));
  tree().push_back(nodeOf(bits({0}), 0, 0.25f, 1));
  tree().push_back(nodeOf(bits({1}), 0, 0.5f, 1));
  tree().push_back(nodeOf(bits({16}), 0, 8.0f, 1));
  tree().push_back(nodeOf(bits({17}), 0, 16.0f, 1));
  const Sample a = makeSample(0, {feature(first)});
  const Sample b = makeSample(0, {feature(second)});
  const Sample both = makeSample(0, {feature(first), feature(second)});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(learner.model.evaluate(a), 8.5);
    EXPECT_EQ(learner.model.evaluate(b), 16.25);
    EXPECT_EQ(learner.model.evaluate(both), 24.75);
  }
}

TEST_F(ObjectiveTest, EvaluateAndCountAddsSquaredNetCounts) {
  // {0} applies to both words, {0, 1} to the first only.
  tree().push_back(nodeOf(bits({0}), bits({1}), 1.0f, 2));
  tree().push_back(nodeOf(bits({0, 1}), 0, 10.0f, 1));
  const uint32_t wide = bits({0, 1});
  const uint32_t narrow = bits({0});
  struct Case {
    const char* name;
    Sample sample;
    double value;
    double root;   // x squared of {0}
    double child;  // x squared of {0, 1}
  };
  const Case cases[] = {
      {"two own, one opponent",
       makeSample(0, {feature(wide), feature(wide)}, {feature(wide)}), 11, 1,
       1},
      {"one each side", makeSample(0, {feature(wide)}, {feature(wide)}), 0, 0,
       0},
      {"two own", makeSample(0, {feature(wide), feature(wide)}), 22, 4, 4},
      {"different words", makeSample(0, {feature(wide)}, {feature(narrow)}), 10,
       0, 1},
      {"opponent only",
       makeSample(0, {}, {feature(narrow), feature(narrow), feature(narrow)}),
       -3, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree()[0].preconditioner = 0.5;
    tree()[1].preconditioner = 0.0;
    EXPECT_EQ(learner.model.evaluateAndCount(c.sample), c.value);
    EXPECT_EQ(tree()[0].preconditioner, 0.5 + c.root);
    EXPECT_EQ(tree()[1].preconditioner, c.child);
    EXPECT_EQ(tree()[0].netCount, 0);
    EXPECT_EQ(tree()[1].netCount, 0);
  }
}

TEST_F(ObjectiveTest, SlopeAndGradientFollowTheSides) {
  tree().push_back(nodeOf(bits({0}), bits({1}), 1.0f, 2));
  tree().push_back(nodeOf(bits({0, 1}), 0, 2.0f, 1));
  tree(KnightKind).push_back(nodeOf(bits({5}), 0, 4.0f, 1));
  tree()[0].preconditioner = 0.5;
  tree()[0].gradient = 3.0;
  tree()[1].preconditioner = 0.25;
  tree()[1].gradient = -8.0;
  tree(KnightKind)[0].preconditioner = 2.0;
  tree(KnightKind)[0].gradient = 1.5;
  // Own: two pawns {0, 1}; opponent: a pawn {0} and a knight {5}.
  const Sample sample =
      makeSample(0, {feature(bits({0, 1})), feature(bits({0, 1}))},
                 {feature(bits({0})), feature(bits({5}), KnightKind)});

  double slope = 0.0;
  EXPECT_EQ(learner.model.evaluateWithSlope(sample, slope),
            2 * (1 + 2) - 1 - 4);
  EXPECT_EQ(slope, 2 * (1.5 - 2.0) - 1.5 - 3.0);

  learner.model.addGradient(sample, 0.75);
  EXPECT_EQ(tree()[0].gradient, 3.0 + 2 * 0.75 - 0.75);
  EXPECT_EQ(tree()[1].gradient, -8.0 + 2 * 0.75);
  EXPECT_EQ(tree(KnightKind)[0].gradient, 1.5 - 0.75);
}

TEST_F(ObjectiveTest, HitPercentageCountsErrorsBelowOne) {
  tree().push_back(nodeOf(bits({0}), 0, 0.5f, 1));
  tree().push_back(nodeOf(bits({1}), 0, 0.99f, 1));
  tree().push_back(nodeOf(bits({2}), 0, 0.0f, 1));
  store() = {
      makeSample(1, {feature(bits({0}))}),  // error 0.5
      makeSample(0, {feature(bits({1}))}),  // error -0.99
      makeSample(1, {feature(bits({2}))}),  // error exactly 1.0: a miss
      makeSample(3, {feature(bits({3}))}),  // error 3
  };
  EXPECT_EQ(learner.model.hitPercentage(store()), 50.0);
  store().pop_back();
  EXPECT_DOUBLE_EQ(learner.model.hitPercentage(store()), 200.0 / 3.0);
  store().clear();
  EXPECT_EQ(learner.model.hitPercentage(store()), 100.0);
}

// --- Fitting ----------------------------------------------------------------

using FittingTest = LearnerFixture;

// One node that applies to exactly one own piece net in every sample
// (x = 1), all targets T: M = 1/n, g = 2nT, alpha = 1/2, and the first step
// lands on T.
TEST_F(FittingTest, SingleNodeReachesTheCommonTarget) {
  struct Case {
    int32_t target;
    const char* report;
  };
  const Case cases[] = {
      {5, "f(w)=25  Mean error: 5\n"},
      {-7, "f(w)=49  Mean error: 7\n"},
      {1000, "f(w)=1e+06  Mean error: 1000\n"},
  };
  const uint32_t word = bits({4, 9});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    weightTable.clear();
    tree().push_back(nodeOf(bits({4}), 0, 123.0f, 1));
    store() = {
        makeSample(c.target, {feature(word)}),
        makeSample(c.target, {feature(word), feature(word)}, {feature(word)}),
        makeSample(c.target, {feature(word), feature(bits({1}))})};
    Evaluator& model = learner.model;
    model.resetWeights();
    EXPECT_EQ(tree()[0].weight, 0.0f);

    testing::internal::CaptureStdout();
    const double before = model.startFitting(store());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Building preconditioner ... done.\n\n") + c.report);
    EXPECT_EQ(before, double(c.target) * c.target);
    EXPECT_DOUBLE_EQ(tree()[0].preconditioner, 1.0 / 3.0);
    EXPECT_EQ(tree()[0].weight, static_cast<float>(c.target));

    testing::internal::CaptureStdout();
    EXPECT_EQ(model.fitStep(store(), false), 0.0);
    EXPECT_EQ(model.fitStep(store(), false), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "..");
    EXPECT_EQ(tree()[0].weight, static_cast<float>(c.target));
  }
}

// Two groups of samples on a parent {0} and its child {0, 1}. Each fit
// starts at a mean squared error of 50; the first step lowers it to
// 40 + R, the second reaches the least-squares optimum 40 (the scatter
// within the groups) with the parent's weight at the first group's mean and
// the child's at the difference of the means. The loop goes on while a
// step gains more than 0.1: with R = 1/29 it ends after the second step,
// with R = 726/4825 (just above 0.1) or 49/13 after the third.
TEST_F(FittingTest, StoppingRuleComparesSuccessiveErrors) {
  struct Case {
    const char* name;
    std::vector<int32_t> parentTargets;
    std::vector<int32_t> childTargets;
    float parentMean;
    float childMean;
    std::vector<double> errors;  // startFitting, then each fitStep
    const char* dots;
  };
  const Case cases[] = {
      {"R = 1/29",
       {12, -8, 2, 2, 2},
       {14, -6, 4, 4, 4},
       2,
       4,
       {50, 40 + 1.0 / 29, 40},
       "Weight fitting .. done.\n"},
      {"R = 726/4825",
       {11, -9, 1, 1},
       {14, -6, 4, 4, 4, 4},
       1,
       4,
       {50, 40 + 726.0 / 4825, 40, 40},
       "Weight fitting ... done.\n"},
      {"R = 49/13",
       {12, -8, 2, 2, 2},
       {6, -14, -4, -4, -4},
       2,
       -4,
       {50, 40 + 49.0 / 13, 40, 40},
       "Weight fitting ... done.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    auto fill = [&] {
      weightTable.clear();
      tree().push_back(nodeOf(bits({0}), bits({1}), 0.0f, 2));
      tree().push_back(nodeOf(bits({0, 1}), 0, 0.0f, 1));
      store().clear();
      for (int32_t t : c.parentTargets) {
        store().push_back(makeSample(t, {feature(bits({0}))}));
      }
      for (int32_t t : c.childTargets) {
        store().push_back(makeSample(t, {feature(bits({0, 1}))}));
      }
    };

    // The errors step by step.
    fill();
    testing::internal::CaptureStdout();
    std::vector<double> errors = {learner.model.startFitting(store())};
    for (size_t i = 1; i < c.errors.size(); ++i) {
      errors.push_back(learner.model.fitStep(store(), false));
    }
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_NEAR(errors[i], c.errors[i], 1e-4) << "step " << i;
    }

    // The loop of the whole fit stops where the errors say.
    fill();
    testing::internal::CaptureStdout();
    learner.fitCurrentType();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find(c.dots), std::string::npos) << output;
    EXPECT_NEAR(tree()[0].weight, c.parentMean, 1e-4);
    EXPECT_NEAR(tree()[1].weight, c.childMean - c.parentMean, 1e-4);
  }
}

TEST_F(FittingTest, StepWithoutGradientChangesNothing) {
  tree().push_back(nodeOf(bits({0}), 0, 0.0f, 1));
  tree().push_back(nodeOf(bits({7}), 0, 0.0f, 1));  // touched by no sample
  store() = {makeSample(6, {feature(bits({0}))}),
             makeSample(6, {feature(bits({0, 2}))})};
  testing::internal::CaptureStdout();
  learner.model.startFitting(store());
  const float fitted = tree()[0].weight;
  EXPECT_EQ(learner.model.fitStep(store(), false), 0.0);
  EXPECT_EQ(learner.model.fitStep(store(), false), 0.0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fitted, 6.0f);
  EXPECT_EQ(tree()[0].weight, fitted);
  EXPECT_EQ(tree()[1].weight, 0.0f);
  EXPECT_EQ(tree()[1].preconditioner, 0.0);
}

TEST_F(FittingTest, ReportOnlyPrintsTheErrorAndKeepsTheWeights) {
  tree().push_back(nodeOf(bits({0}), 0, 2.0f, 1));
  store() = {makeSample(4, {feature(bits({0}))}),
             makeSample(-1, {feature(bits({0}))})};
  // Errors 2 and -3.
  const double kept = learner.model.evaluate(store()[0]);
  tree()[0].weight = 1.0f;  // only a cleared cache shows the change
  testing::internal::CaptureStdout();
  EXPECT_EQ(learner.model.fitStep(store(), true), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "f(w)=6.5  Mean error: 2.5\n\n");
  EXPECT_EQ(kept, 2.0);
  EXPECT_EQ(tree()[0].weight, 1.0f);
  EXPECT_EQ(learner.model.evaluate(store()[0]), 1.0);

  store().clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(learner.model.fitStep(store(), true), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(FittingTest, EmptyStoreFitsInOneStep) {
  ScratchDirectory directory;
  tree().push_back(nodeOf(bits({0}), 0, 9.0f, 1));
  store().clear();
  testing::internal::CaptureStdout();
  learner.fitCurrentType();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Building preconditioner ... done.\n\n"
            "Weight fitting . done.\n\n"
            "Hit percentage: 100%\n\n");
  EXPECT_EQ(tree()[0].weight, 0.0f);
}

// --- Pattern trees ----------------------------------------------------------

using PatternTreeTest = LearnerFixture;

static std::string countLines(const std::vector<int>& counts) {
  std::string text;
  for (size_t kind = 0; kind < counts.size(); ++kind) {
    text += "Configuration count for piece " + std::to_string(kind) + ": " +
            std::to_string(counts[kind]) + "\n";
  }
  return text + "\n";
}

TEST_F(PatternTreeTest, TwoOwnKnightsPassAfterEightDraws) {
  const uint32_t word = bits({26});
  store() = {
      makeSample(0, {feature(word, KnightKind), feature(word, KnightKind)})};
  EXPECT_TRUE(learner.isFrequent(KnightKind, word, 15, 8));  // 8 x 2 >= 15
  EXPECT_FALSE(learner.isFrequent(KnightKind, word, 15, 7));
  EXPECT_FALSE(learner.isFrequent(BishopKind, word, 15, 1000));
  EXPECT_FALSE(learner.isFrequent(KnightKind, word, 15, 0));

  testing::internal::CaptureStdout();
  learner.buildPatternTrees(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            countLines({0, 1, 0, 0, 0, 0}));
  ASSERT_EQ(tree(KnightKind).size(), 1u);
  EXPECT_EQ(tree(KnightKind)[0].pattern, word);
  EXPECT_EQ(tree(KnightKind)[0].childBits, 0u);
  EXPECT_EQ(tree(KnightKind)[0].subtreeSize, 1u);
  EXPECT_EQ(tree(KnightKind)[0].weight, 0.0f);
}

TEST_F(PatternTreeTest, NetCountDecides) {
  struct Case {
    const char* name;
    Sample sample;
    uint32_t pattern;
    bool kept;
  };
  const uint32_t word = bits({26});
  const PieceFeature knight = feature(word, KnightKind);
  const Case cases[] = {
      {"once per side", makeSample(0, {knight}, {knight}), word, false},
      {"opponent only", makeSample(0, {}, {knight, knight}), word, true},
      {"two own", makeSample(0, {knight, knight}), word, true},
      {"other kind",
       makeSample(0, {feature(word, BishopKind), feature(word, BishopKind)}),
       word, false},
      {"part of the pattern", makeSample(0, {knight, knight}), bits({25, 26}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store() = {c.sample};
    EXPECT_EQ(learner.isFrequent(KnightKind, c.pattern), c.kept);
  }
}

// The first draws of the generator: a = 1195, seed = 23461, so the first
// index is 78338981 mod n; the second (a = 36619, seed = 35653) is
// 2399898437 mod n.
TEST_F(PatternTreeTest, DrawsFollowTheFixedGenerator) {
  struct Case {
    size_t storeSize;
    size_t firstIndex;
    size_t secondIndex;
  };
  const Case cases[] = {{2, 1, 1},
                        {3, 2, 2},
                        {7, 78338981 % 7, 2399898437u % 7},
                        {1000, 981, 437}};
  const uint32_t word = bits({12});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storeSize);
    // Fifteen own rooks carrying the bit in one sample only.
    const Sample rooks =
        makeSample(0, std::vector<PieceFeature>(15, feature(word, RookKind)));
    store().assign(c.storeSize, makeSample(0, {}));
    for (size_t marked = 0; marked < c.storeSize; ++marked) {
      store()[marked] = rooks;
      const bool first = marked == c.firstIndex;
      const bool second = first || marked == c.secondIndex;
      EXPECT_EQ(learner.isFrequent(RookKind, word, 15, 1), first) << marked;
      EXPECT_EQ(learner.isFrequent(RookKind, word, 15, 2), second) << marked;
      store()[marked] = makeSample(0, {});
    }
  }
}

TEST_F(PatternTreeTest, TreeHoldsEveryFrequentSetOfUpToThreeBits) {
  // Every sample: one own king with bits 2, 5, 9 and 30.
  store().assign(5, makeSample(0, {feature(bits({2, 5, 9, 30}), KingKind)}));
  testing::internal::CaptureStdout();
  learner.buildPatternTrees(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            countLines({0, 0, 0, 0, 0, 14}));
  struct Expected {
    uint32_t pattern;
    uint32_t childBits;
    uint32_t subtreeSize;
  };
  const Expected expected[] = {
      {bits({2}), bits({5, 9, 30}), 7},
      {bits({2, 5}), bits({9, 30}), 3},
      {bits({2, 5, 9}), 0, 1},
      {bits({2, 5, 30}), 0, 1},
      {bits({2, 9}), bits({30}), 2},
      {bits({2, 9, 30}), 0, 1},
      {bits({2, 30}), 0, 1},
      {bits({5}), bits({9, 30}), 4},
      {bits({5, 9}), bits({30}), 2},
      {bits({5, 9, 30}), 0, 1},
      {bits({5, 30}), 0, 1},
      {bits({9}), bits({30}), 2},
      {bits({9, 30}), 0, 1},
      {bits({30}), 0, 1},
  };
  const PatternTree& kings = tree(KingKind);
  ASSERT_EQ(kings.size(), std::size(expected));
  for (size_t i = 0; i < kings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kings[i].pattern, expected[i].pattern);
    EXPECT_EQ(kings[i].childBits, expected[i].childBits);
    EXPECT_EQ(kings[i].subtreeSize, expected[i].subtreeSize);
  }
  // The same store builds the same tree again.
  testing::internal::CaptureStdout();
  learner.buildPatternTrees(2);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(tree(KingKind).size(), std::size(expected));
  for (size_t i = 0; i < kings.size(); ++i) {
    EXPECT_EQ(tree(KingKind)[i].pattern, expected[i].pattern);
  }
}

TEST_F(PatternTreeTest, EmptyStoreEmptiesTheCurrentRowOnly) {
  for (int kind = 0; kind < PieceKindCount; ++kind) {
    tree(kind).push_back(nodeOf(bits({kind}), 0, 1.0f, 1));
  }
  weightTable.trees[type + 1][PawnKind].push_back(
      nodeOf(bits({0}), 0, 1.0f, 1));
  store().clear();
  testing::internal::CaptureStdout();
  learner.buildPatternTrees(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            countLines({0, 0, 0, 0, 0, 0}));
  for (int kind = 0; kind < PieceKindCount; ++kind) {
    EXPECT_TRUE(tree(kind).empty());
  }
  EXPECT_EQ(weightTable.trees[type + 1][PawnKind].size(), 1u);
}

// --- Sample store
// -------------------------------------------------------------

// Reads PGN text into a game list.
static GameStore gamesFrom(const std::string& text) {
  GameStore games;
  std::istringstream input(text);
  games.loadStream(input);
  return games;
}

// A game from a FEN start whose moves repeat a cycle of SAN moves until
// `plies` moves are written.
static std::string cycleGame(const std::string& fen,
                             const std::vector<std::string>& cycle, int plies,
                             const std::string& result) {
  std::string text =
      "[Event \"fixture\"]\n[FEN \"" + fen + "\"]\n[SetUp \"1\"]\n";
  text += "[Result \"" + result + "\"]\n\n";
  for (int ply = 0; ply < plies; ++ply) {
    if (ply % 2 == 0) text += std::to_string(ply / 2 + 1) + ". ";
    text += cycle[ply % cycle.size()] + " ";
  }
  return text + result + "\n\n";
}

// White king, two knights (6000) against black king and rook (5000); no
// piece is ever taken, so the material sums stand 6 : 5.
static const char* const sixToFive = "r3k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1";
static const std::vector<std::string> sixToFiveCycle = {"Nf3", "Rb8", "Ng1",
                                                        "Ra8"};
// A knight each: equal sums and a balance of 0 throughout.
static const char* const knightEach = "1n2k3/8/8/8/8/8/8/1N2K3 w - - 0 1";
static const std::vector<std::string> knightCycle = {"Nc3", "Nc6", "Nb1",
                                                     "Nb8"};

TEST(LearnerTest, LifeCycleLeavesNoPieces) {
  {
    Learner learner;
    EXPECT_EQ(Board::initialised, 1);
    EXPECT_EQ(learner.currentStore, nullptr);
    for (Piece* piece : Board::pieceById) EXPECT_EQ(piece, nullptr);
    for (const SampleStore& store : learner.sampleStores) {
      EXPECT_TRUE(store.empty());
    }
    GameRecord record;
    ASSERT_TRUE(record.parseFen(standardStartTag));
    learner.setUp(record.startSquares, record.sideToMove);
    ASSERT_TRUE(learner.tryMove(1, 4, 3, 4, PawnKind, 6));  // e4
  }
  // The learner's end released the board: no move, no piece, no buffers.
  EXPECT_EQ(Board::initialised, 0);
  for (Piece* piece : Board::pieceById) EXPECT_EQ(piece, nullptr);
}

// A sample keeps both sides in one block: a copy, an assignment and a move
// give the same pieces in the same order, and a copy owns a block of its
// own, so the original can go without taking the copy's pieces along.
TEST(SampleTest, CopiesOwnTheirPieces) {
  const std::vector<PieceFeature> own = {feature(7, KingKind),
                                         feature(9, KnightKind)};
  const std::vector<PieceFeature> opponent = {feature(11, KingKind),
                                              feature(13), feature(15)};
  auto expectPieces = [&](const Sample& sample) {
    EXPECT_EQ(sample.target, -42);
    EXPECT_EQ(std::vector<PieceFeature>(sample.ownFeatures().begin(),
                                        sample.ownFeatures().end()),
              own);
    EXPECT_EQ(std::vector<PieceFeature>(sample.opponentFeatures().begin(),
                                        sample.opponentFeatures().end()),
              opponent);
  };
  auto original = std::make_unique<Sample>(own, opponent, -42);
  const Sample copy(*original);
  Sample assigned(std::vector<PieceFeature>{feature(1)}, {}, 5);
  assigned = *original;
  assigned = assigned;
  EXPECT_NE(copy.ownFeatures().configurations().data(),
            original->ownFeatures().configurations().data());
  original.reset();
  expectPieces(copy);
  expectPieces(assigned);
  const Sample moved(std::move(assigned));
  expectPieces(moved);

  const Sample empty;
  EXPECT_TRUE(empty.ownFeatures().empty());
  EXPECT_TRUE(Sample(empty).opponentFeatures().empty());
}

// A store keeps its samples' blocks among its own pieces: a sample copied
// out of it, or a copy of the store, lives on when the store lets its
// samples go; a sample assigned to a place keeps a block of its own; and a
// store that lets go holds no memory.
TEST(SampleTest, StoresKeepTheirBlocksAmongTheirOwnPieces) {
  using Pieces = std::vector<PieceFeature>;
  const Sample a(Pieces{feature(7, KingKind), feature(9, KnightKind)},
                 Pieces{feature(11, KingKind)}, 3);
  const Sample b(Pieces{feature(5, KingKind)},
                 Pieces{feature(6, KingKind), feature(8)}, -4);
  auto piecesOf = [](const Sample& sample) {
    std::vector<uint32_t> words;
    for (const PieceFeature piece : sample.ownFeatures())
      words.push_back(piece.configuration);
    for (const PieceFeature piece : sample.opponentFeatures())
      words.push_back(piece.configuration | 1u << 31);
    words.push_back(static_cast<uint32_t>(sample.target));
    return words;
  };
  auto store = std::make_unique<SampleStore>();
  EXPECT_EQ(store->heapBytes(), 0u);
  for (int32_t i = 0; i < 1000; ++i) store->push_back(i % 2 == 0 ? a : b);
  EXPECT_EQ(store->heapBytes(),
            store->capacity() * sizeof(Sample) + SamplePieces::runBytes);
  EXPECT_NE((*store)[0].ownFeatures().configurations().data(),
            a.ownFeatures().configurations().data());
  store->insert(store->begin() + 1, b);
  (*store)[2] = a;
  store->pop_back();
  const Sample copied = (*store)[1];
  const SampleStore copy = *store;
  store->release();
  EXPECT_EQ(store->heapBytes(), 0u);
  store.reset();
  ASSERT_EQ(copy.size(), 1000u);
  EXPECT_EQ(piecesOf(copied), piecesOf(b));
  EXPECT_EQ(piecesOf(copy[0]), piecesOf(a));
  EXPECT_EQ(piecesOf(copy[1]), piecesOf(b));
  EXPECT_EQ(piecesOf(copy[2]), piecesOf(a));
  EXPECT_EQ(piecesOf(copy[999]), piecesOf(a));
  SampleStore cleared = copy;
  cleared.clear();
  EXPECT_TRUE(cleared.empty());
  EXPECT_EQ(cleared.heapBytes(), cleared.capacity() * sizeof(Sample));
}

TEST(LearnerTest, AddSampleDescribesBothSidesFromTheSideToMove) {
  Learner learner;
  GameRecord record;
  ASSERT_TRUE(record.parseFen("FEN \"4k3/8/8/3p4/8/8/8/R3K1N1 w - - 0 1\""));
  learner.setUp(record.startSquares, record.sideToMove);
  learner.model.classifyPosition(-1, false);
  learner.currentStore = &learner.sampleStores[3];

  for (int32_t side : {White, Black}) {
    SCOPED_TRACE(side);
    learner.addSample(17 + side, side);
    const Sample& sample = learner.sampleStores[3].back();
    const FeatureList white =
        side == White ? sample.ownFeatures() : sample.opponentFeatures();
    const FeatureList black =
        side == White ? sample.opponentFeatures() : sample.ownFeatures();
    EXPECT_EQ(sample.target, 17 + side);
    // King first, then the side's list in order; every word as the board
    // has just computed it.
    ASSERT_EQ(white.size(), 3u);
    ASSERT_EQ(black.size(), 2u);
    EXPECT_EQ(white[0].kind, KingKind);
    EXPECT_EQ(black[0].kind, KingKind);
    EXPECT_EQ(black[1].kind, PawnKind);
    const Piece* piece = Board::kingOf[White];
    for (const PieceFeature& f : white) {
      EXPECT_EQ(f.kind, piece->kind);
      EXPECT_EQ(f.configuration, piece->configurationWord);
      EXPECT_NE(f.configuration, 0u);
      piece = piece->next;
    }
    EXPECT_EQ(black[1].configuration,
              Board::kingOf[Black]->next->configurationWord);
  }
  EXPECT_EQ(learner.sampleStores[3].size(), 2u);

  // A store prepared by the harvest takes 1000 samples in place; the
  // 1001st doubles its room and keeps the samples in order.
  GameStore none;
  testing::internal::CaptureStdout();
  learner.processGames(none);
  testing::internal::GetCapturedStdout();
  SampleStore& store = learner.sampleStores[3];
  ASSERT_EQ(store.capacity(), 1000u);
  learner.currentStore = &store;
  for (int32_t i = 0; i < 1001; ++i) learner.addSample(i, White);
  EXPECT_EQ(store.capacity(), 2000u);
  for (int32_t i = 0; i < 1001; ++i) ASSERT_EQ(store[i].target, i);
}

// --- Harvest ----------------------------------------------------------------

static std::string harvest(Learner& learner, GameStore& games) {
  testing::internal::CaptureStdout();
  learner.processGames(games);
  return testing::internal::GetCapturedStdout();
}

static size_t totalSamples(const Learner& learner) {
  size_t total = 0;
  for (const SampleStore& store : learner.sampleStores) total += store.size();
  return total;
}

// Sixty plies at 6 : 5: F = (1.2 - 0.95) * 5 = 1.25, so a position after n
// plies has target n / 60 * R * 1.25 * 150 truncated, negated for black to
// move. The balance is 1000 everywhere: the last two positions lack a
// match two or four plies on and are not taken; plies 58 down to 1 are, in
// that order, all of type 7 (11000 in all).
TEST(HarvestTest, TargetsFollowResultLengthAndMaterialFactor) {
  struct Case {
    const char* result;
    int32_t after30;  // white to move: 0.5 * 1.25 * 150 = 93.75
    int32_t after29;  // black to move: 90.625
    int32_t after58;  // 181.25
    int32_t after1;   // 3.125
  };
  const Case cases[] = {{"1-0", 93, -90, 181, -3}, {"0-1", -93, 90, -181, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Learner learner;
    GameStore games =
        gamesFrom(cycleGame(sixToFive, sixToFiveCycle, 60, c.result));
    EXPECT_EQ(harvest(learner, games), "Processing pgn games: . done.\n\n");
    const SampleStore& store = learner.sampleStores[7];
    ASSERT_EQ(store.size(), 58u);
    EXPECT_EQ(totalSamples(learner), 58u);
    EXPECT_EQ(store[58 - 30].target, c.after30);
    EXPECT_EQ(store[58 - 29].target, c.after29);
    EXPECT_EQ(store[0].target, c.after58);
    EXPECT_EQ(store[57].target, c.after1);
    EXPECT_EQ(store[58 - 30].ownFeatures().size(), 3u);  // white to move
    EXPECT_EQ(store[58 - 29].ownFeatures().size(), 2u);
    EXPECT_EQ(learner.currentStore, &learner.sampleStores[7]);
  }
}

// Asked for, the harvest notes where every sample came from: its game's
// index in load order (games without a result count too) and the plies
// made to reach it. The targets of the six-to-five game tell the plies
// apart: n / 60 * 1.25 * 150 truncated, negated for black to move.
TEST(HarvestTest, OriginsNameTheGameAndPlyOfEverySample) {
  const std::string game = cycleGame(sixToFive, sixToFiveCycle, 60, "1-0");
  const std::string unfinished = cycleGame(knightEach, knightCycle, 30, "*");
  GameStore games = gamesFrom(game + unfinished + game);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Learner learner;
    learner.keepOrigins = keep;
    harvest(learner, games);
    const SampleStore& store = learner.sampleStores[7];
    ASSERT_EQ(store.size(), 2 * 58u);
    for (int32_t type = 0; type < PositionTypeCount; ++type)
      EXPECT_EQ(learner.sampleOrigins[type].size(),
                keep ? learner.sampleStores[type].size() : 0u);
    if (!keep) continue;
    for (size_t i = 0; i < store.size(); ++i) {
      const Learner::SampleOrigin origin = learner.sampleOrigins[7][i];
      EXPECT_EQ(origin.game, i < 58 ? 0 : 2) << i;
      const int32_t ply = origin.ply;
      const int32_t whiteTarget =
          static_cast<int32_t>(static_cast<double>(ply) / 60 * 1.25f * 150);
      EXPECT_EQ(store[i].target, ply % 2 == 0 ? whiteTarget : -whiteTarget)
          << "sample " << i << " at ply " << ply;
    }
    EXPECT_EQ(learner.sampleOrigins[7].front().ply, 58);
    EXPECT_EQ(learner.sampleOrigins[7].back().ply, 1);
  }
}

// With equal sums F = 0.25: the final position of a won game, taken since
// its balance is 0, gets 37 (37.5 truncated); a drawn game gives 0
// throughout. A game must have more than ten plies.
TEST(HarvestTest, LengthAndResultRules) {
  struct Case {
    int plies;
    const char* result;
    size_t samples;
    int32_t lastTarget;
    int32_t firstTarget;  // after one ply, black to move
  };
  const Case cases[] = {
      {12, "1-0", 12, 37, -3},  // 1/12 * 37.5 = 3.125
      {12, "1/2-1/2", 12, 0, 0},
      {11, "1-0", 11, -37, -3},  // black to move at the end; 3.409
      {11, "0-1", 11, 37, 3},
      {10, "1-0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plies) + " " + c.result);
    Learner learner;
    GameStore games =
        gamesFrom(cycleGame(knightEach, knightCycle, c.plies, c.result));
    EXPECT_EQ(harvest(learner, games), "Processing pgn games: . done.\n\n");
    const SampleStore& store = learner.sampleStores[6];
    ASSERT_EQ(store.size(), c.samples);
    EXPECT_EQ(totalSamples(learner), c.samples);
    if (c.samples == 0) continue;
    EXPECT_EQ(store.front().target, c.lastTarget);
    EXPECT_EQ(store.back().target, c.firstTarget);
    for (const Sample& sample : store) {
      EXPECT_EQ(sample.ownFeatures()[0].kind, KingKind);
      if (std::string(c.result) == "1/2-1/2") {
        EXPECT_EQ(sample.target, 0);
      }
    }
  }
}

// Games that are replayed (one dot each) but give no samples, and games
// that are skipped without a dot.
TEST(HarvestTest, GamesWithoutSamples) {
  struct Case {
    const char* name;
    std::string text;
    const char* output;
  };
  const std::string refused =
      cycleGame(knightEach,
                {"Nc3", "Nc6", "Nb1", "Nb8", "Nc3", "Nc6", "Nb1", "Nb8", "Nc3",
                 "Nc6", "Nb1", "Qd4", "Nc3"},
                13, "1-0");
  const Case cases[] = {
      {"bare king",
       cycleGame("4k3/8/8/8/8/8/8/1N2K3 w - - 0 1",
                 {"Nc3", "Kd8", "Nb1", "Ke8"}, 20, "1-0"),
       "Processing pgn games: . done.\n\n"},
      {"balance of 11000",
       cycleGame("1n2k3/8/8/8/8/8/8/QR2K3 w - - 0 1",
                 {"Rb2", "Nc6", "Rb1", "Nb8"}, 20, "1-0"),
       "Processing pgn games: . done.\n\n"},
      {"refused move", refused, "Processing pgn games: . done.\n\n"},
      // 1000 plies: the board refuses the move that would fill its
      // history, and a game not replayed to its end gives nothing.
      {"500 moves", cycleGame(knightEach, knightCycle, 1000, "1-0"),
       "Processing pgn games: . done.\n\n"},
      {"no moves", "[Result \"1-0\"]\n\n1-0\n\n",
       "Processing pgn games: . done.\n\n"},
      {"unfinished",
       cycleGame(knightEach, knightCycle, 20, "*") +
           "[Event \"x\"]\n\n1. e4 e5\n\n",
       "Processing pgn games:  done.\n\n"},
      {"empty list", "", "Processing pgn games:  done.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Learner learner;
    GameStore games = gamesFrom(c.text);
    EXPECT_EQ(harvest(learner, games), c.output);
    EXPECT_EQ(totalSamples(learner), 0u);
    EXPECT_EQ(learner.currentStore, nullptr);
    for (const SampleStore& store : learner.sampleStores) {
      EXPECT_EQ(store.capacity(), 1000u);
    }
  }
}

TEST(HarvestTest, AGameTooLongForTheBoardLeavesItReadyForTheNext) {
  Learner learner;
  GameStore games = gamesFrom(cycleGame(knightEach, knightCycle, 1000, "1-0") +
                              cycleGame(knightEach, knightCycle, 12, "1-0"));
  EXPECT_EQ(harvest(learner, games), "Processing pgn games: .. done.\n\n");
  const SampleStore& store = learner.sampleStores[6];
  ASSERT_EQ(store.size(), 12u);
  EXPECT_EQ(totalSamples(learner), 12u);
  EXPECT_EQ(store.front().target, 37);
  EXPECT_EQ(Board::history->count, 0);
}

TEST(HarvestTest, GamesAfterASkippedGameAreProcessedInOrder) {
  Learner learner;
  GameStore games = gamesFrom(cycleGame(knightEach, knightCycle, 12, "1-0") +
                              cycleGame(knightEach, knightCycle, 12, "*") +
                              cycleGame(knightEach, knightCycle, 11, "0-1"));
  EXPECT_EQ(harvest(learner, games), "Processing pgn games: .. done.\n\n");
  const SampleStore& store = learner.sampleStores[6];
  ASSERT_EQ(store.size(), 23u);
  EXPECT_EQ(store[0].target, 37);   // first game, last position
  EXPECT_EQ(store[12].target, 37);  // second harvested game, last position

  // A new harvest starts from empty stores.
  GameStore none;
  harvest(learner, none);
  EXPECT_EQ(totalSamples(learner), 0u);
}

// The harvest done the plain way: both piece lists walked for the material
// after every move and at every position of the walk back, and every
// quiet position classified afresh. Its samples, store by store.
struct PlainHarvest {
  std::vector<Sample> stores[PositionTypeCount];
};

static int32_t listMaterial(int32_t colour) {
  int32_t sum = 0;
  forEachPiece(colour, [&](const Piece& piece) { sum += piece.value; });
  return sum;
}

static PlainHarvest harvestPlainly(Learner& learner, GameStore& games) {
  PlainHarvest harvest;
  for (int32_t i = 0; GameRecord* game = games.gameAt(i); ++i) {
    const int32_t result = game->gameResult();
    if (result == Undecided) continue;
    learner.setUp(game->startSquares, game->sideToMove);
    bool ok = true;
    int64_t whiteSum = 0, blackSum = 0;
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion)) {
      if (!ok) break;
      ok = learner.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion);
      whiteSum += listMaterial(White);
      blackSum += listMaterial(Black);
    }
    const int32_t plies = Board::history->count;
    const int64_t larger = std::max(whiteSum, blackSum);
    const int64_t smaller = std::min(whiteSum, blackSum);
    if (plies <= 10 || !ok || smaller <= 0) continue;
    const float factor = static_cast<float>(
        (static_cast<double>(larger) / static_cast<double>(smaller) - 0.95) *
        5.0);
    int32_t later[4] = {0, 0, 0, 0};  // one to four plies later
    for (int32_t n = plies; n > 0; --n) {
      const int32_t balance =
          std::abs(listMaterial(White) - listMaterial(Black));
      if (balance < 10000 && (std::abs(balance - later[1]) < 1000 ||
                              std::abs(balance - later[3]) < 1000)) {
        const int32_t type = learner.model.classifyPosition(-1, false);
        learner.model.computeConfigurationWords();
        const int32_t side = Board::sideToMove;
        int32_t target = static_cast<int32_t>(static_cast<double>(n) / plies *
                                              result * factor * 150.0f);
        if (side == Black) target = -target;
        std::vector<PieceFeature> own, opponent;
        describeSide(side, own);
        describeSide(1 - side, opponent);
        harvest.stores[type].emplace_back(own, opponent, target);
      }
      later[3] = later[2];
      later[2] = later[1];
      later[1] = later[0];
      later[0] = balance;
      learner.unmakeMove();
    }
  }
  return harvest;
}

// The harvest keeps the replay's material per ply, follows it through the
// moves made instead of walking the lists, and reuses a position's type
// while the material stays: its samples must be those of the plain way,
// over real games with captures, en-passant captures and promotions and
// over set-up positions with odd material.
TEST(HarvestTest, SamplesAreThoseOfThePlainWay) {
  const std::string shared = MARROWDALE_SOURCE_DIR "/../shared/data/";
  for (const std::string& path :
       {std::string(MARROWDALE_SOURCE_DIR "/data/sample.pgn"),
        shared + "studies.pgn"}) {
    SCOPED_TRACE(path);
    GameStore games;
    if (!games.load(path)) {
      ASSERT_EQ(path.find(shared), 0u) << "the sample games must be there";
      std::cout << "skipped " << path
                << ": not there without the shared game folder beside the "
                   "project\n";
      continue;
    }
    Learner learner;
    harvest(learner, games);
    const PlainHarvest plain = harvestPlainly(learner, games);
    size_t total = 0;
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      SCOPED_TRACE("type " + std::to_string(type));
      const SampleStore& store = learner.sampleStores[type];
      ASSERT_EQ(store.size(), plain.stores[type].size());
      total += store.size();
      for (size_t i = 0; i < store.size(); ++i) {
        const Sample& sample = store[i];
        const Sample& expected = plain.stores[type][i];
        ASSERT_EQ(sample.target, expected.target) << "sample " << i;
        ASSERT_TRUE(std::equal(
            sample.ownFeatures().begin(), sample.ownFeatures().end(),
            expected.ownFeatures().begin(), expected.ownFeatures().end()))
            << "sample " << i;
        ASSERT_TRUE(std::equal(sample.opponentFeatures().begin(),
                               sample.opponentFeatures().end(),
                               expected.opponentFeatures().begin(),
                               expected.opponentFeatures().end()))
            << "sample " << i;
      }
    }
    EXPECT_GT(total, 100u);
  }
}

// --- The whole learning -----------------------------------------------------

struct LearningRun {
  std::string output;   // of the harvest, the trees and the fitting
  std::string network;  // network.dat as left by the run
};

// Runs the three learning steps over a game list in a fresh directory,
// from an empty weight table; `prepare` may set the learner up first.
static LearningRun runLearning(
    GameStore& games, const std::function<void(Learner&)>& prepare = {},
    const std::function<void(Learner&, int32_t)>& fitted = {}) {
  ScratchDirectory directory;
  testing::internal::CaptureStdout();
  Learner learner;
  testing::internal::GetCapturedStdout();  // the reading of network.dat
  weightTable.clear();
  if (prepare) prepare(learner);
  testing::internal::CaptureStdout();
  learner.processGames(games);
  learner.buildAllPatternTrees();
  if (fitted)
    learner.fitWeights([&](int32_t) { learner.fitCurrentType(); },
                       [&](int32_t type) { fitted(learner, type); });
  else
    learner.fitWeights();
  LearningRun run;
  run.output = testing::internal::GetCapturedStdout();
  run.network = readFile(directory.path / "network.dat");
  EXPECT_EQ(learner.currentStore, &learner.sampleStores[13]);
  EXPECT_EQ(Board::currentPositionType, 13);
  weightTable.clear();
  return run;
}

// What the trees and the fitting print when every trained type is empty.
static std::string emptyTypesOutput() {
  std::string text;
  for (int type = 6; type <= 13; ++type) {
    text += "Number of positions of type " + std::to_string(type) + ": 0\n";
    text += countLines({0, 0, 0, 0, 0, 0});
  }
  for (int type = 6; type <= 13; ++type) {
    text += "Fitting weights of positiontype " + std::to_string(type) + ".\n";
    text += "Building preconditioner ... done.\n\n";
    text += "Weight fitting . done.\n\nHit percentage: 100%\n\n";
  }
  return text;
}

// A file without nodes: the version word, per kind the kind item and the
// fourteen type items, the end item.
constexpr size_t emptyNetworkSize = 4 + 6 * (12 + 14 * 12) + 8;

// A pawn ending (type 4, never trained) whose balance of one pawn lets the
// harvest take every position but the last two.
static const std::string pawnEnding =
    cycleGame("4k3/p7/8/8/8/8/P6P/4K3 w - - 0 1", {"Kd1", "Kd8", "Ke1", "Ke8"},
              12, "1-0");

TEST(LearningRunTest, InputWithoutTrainedSamplesRunsToTheEnd) {
  {
    Learner learner;
    GameStore games = gamesFrom(pawnEnding);
    harvest(learner, games);
    ASSERT_EQ(learner.sampleStores[4].size(), 10u);
    ASSERT_EQ(totalSamples(learner), 10u);
  }
  struct Case {
    const char* name;
    std::string text;
    const char* dots;
  };
  const Case cases[] = {
      {"no games", "", ""},
      {"only unfinished games",
       cycleGame(knightEach, knightCycle, 30, "*") +
           "[Event \"x\"]\n\n1. e4 e5 2. Nf3 Nc6\n\n",
       ""},
      {"only short games",
       cycleGame(knightEach, knightCycle, 10, "1-0") +
           "[Result \"0-1\"]\n\n1. e4 e5 2. Qh5 Ke7 3. Qxe5# 0-1\n\n",
       ".."},
      {"only types 0 to 5", pawnEnding, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameStore games = gamesFrom(c.text);
    const LearningRun run = runLearning(games);
    EXPECT_EQ(run.output, std::string("Processing pgn games: ") + c.dots +
                              " done.\n\n" + emptyTypesOutput());
    EXPECT_EQ(run.network.size(), emptyNetworkSize);
  }
}

// Reads the 32-bit little-endian word at a byte offset.
static uint32_t wordAt(const std::string& bytes, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) {
    word = word << 8 | static_cast<uint8_t>(bytes[offset + i]);
  }
  return word;
}

// The configuration counts of the first part of a run's output.
static size_t printedNodeCount(const std::string& output) {
  size_t total = 0;
  std::istringstream lines(output);
  const std::string prefix = "Configuration count for piece ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) {
      total += std::stoul(line.substr(line.find(": ") + 2));
    }
  }
  return total;
}

static const std::string goldenDirectory =
    std::string(MARROWDALE_SOURCE_DIR) + "/tests/golden/";

// One run over a small fixed file of self-play games, pinned whole: the
// console output and every byte of network.dat. A change in behaviour
// shows as a difference here that must be explained. Setting
// MARROWDALE_UPDATE_GOLDEN writes the files afresh instead.
TEST(LearningRunTest, GoldenRun) {
  GameStore games;
  ASSERT_TRUE(games.load(goldenDirectory + "learn_run.pgn"));
  const LearningRun run = runLearning(games);

  // Sanity of the run itself: one node item of 16 bytes per printed node.
  EXPECT_EQ(run.network.size(),
            emptyNetworkSize + 16 * printedNodeCount(run.output));
  EXPECT_EQ(wordAt(run.network, 0), 1u);

  if (std::getenv("MARROWDALE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(goldenDirectory + "learn_run.txt", std::ios::binary)
        << run.output;
    std::ofstream(goldenDirectory + "learn_run.dat", std::ios::binary)
        << run.network;
  }
  EXPECT_EQ(run.output, readFile(goldenDirectory + "learn_run.txt"));
  EXPECT_TRUE(run.network == readFile(goldenDirectory + "learn_run.dat"))
      << "network.dat differs from tests/golden/learn_run.dat";
}

// A run that lets each type's samples go once it is fitted, as the
// utility's does, prints and writes the golden run's bytes; at each type's
// end the samples of the types before it are gone and the rest are there,
// and at the run's end no store holds any memory.
TEST(LearningRunTest, FittedSamplesAreLetGoAndTheRunIsTheSame) {
  GameStore games;
  games.keepText = false;
  ASSERT_TRUE(games.load(goldenDirectory + "learn_run.pgn"));
  std::vector<int32_t> fitted;
  const LearningRun run = runLearning(
      games, [](Learner& learner) { learner.releaseFittedSamples = true; },
      [&](Learner& learner, int32_t type) {
        fitted.push_back(type);
        for (int32_t other = 0; other < PositionTypeCount; ++other) {
          SCOPED_TRACE("type " + std::to_string(type) + ", store " +
                       std::to_string(other));
          const SampleStore& store = learner.sampleStores[other];
          if (other < type) {
            EXPECT_EQ(store.heapBytes(), 0u);
          } else if (other <= 13) {
            EXPECT_GT(store.size(), 0u);
          }
        }
      });
  EXPECT_EQ(fitted, (std::vector<int32_t>{6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(run.output, readFile(goldenDirectory + "learn_run.txt"));
  EXPECT_TRUE(run.network == readFile(goldenDirectory + "learn_run.dat"))
      << "network.dat differs from tests/golden/learn_run.dat";
}

// Two runs in one process: nothing left behind by the first (the loaded
// flag, the board, the scratch fields, the caches) changes the second.
TEST(LearningRunTest, RunsAreDeterministic) {
  GameStore games;
  ASSERT_TRUE(games.load(goldenDirectory + "learn_run.pgn"));
  games.games.resize(2);
  const LearningRun first = runLearning(games);
  const LearningRun second = runLearning(games);
  EXPECT_EQ(first.output, second.output);
  EXPECT_TRUE(first.network == second.network);
  EXPECT_GT(first.network.size(), emptyNetworkSize);
}

// The figures the learner keeps tell what its lines tell, to every digit
// written: the dots of the harvest, each type's count line, its trees'
// node counts, one step for the fitting's first line and one for every dot
// after it, its last error line and its hit percentage; and the callers
// hear of every game and every step as it comes. On one thread and on
// three, where the trees grow side by side.
TEST(LearningRunTest, FiguresAreWhatTheLinesSay) {
  GameStore games;
  ASSERT_TRUE(games.load(goldenDirectory + "learn_run.pgn"));
  for (const size_t threads : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    LearningFigures figures;
    size_t changes = 0;
    const LearningRun run = runLearning(games, [&](Learner& learner) {
      learner.setThreadCount(threads);
      learner.figuresChanged = [&] {
        figures = learner.figures;
        ++changes;
      };
    });
    std::istringstream lines(run.output);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const int64_t dots = std::count(line.begin(), line.end(), '.') - 1;
    EXPECT_GT(dots, 0);
    EXPECT_EQ(figures.gamesReplayed, dots);
    int64_t steps = 0;
    int32_t type = -1;
    std::string lastErrors;
    std::vector<int64_t> nodes(PositionTypeCount, 0);
    auto written = [](auto... parts) {
      std::ostringstream text;
      (text << ... << parts);
      return text.str();
    };
    // The report line of the fitted weights is the last of its type.
    auto checkErrors = [&] {
      if (lastErrors.empty()) return;
      const TypeFigures& figured = figures.types[type];
      EXPECT_TRUE(figured.fitted);
      ASSERT_TRUE(figured.hasErrors);
      EXPECT_EQ(lastErrors, written("f(w)=", figured.meanSquared,
                                    "  Mean error: ", figured.meanAbsolute));
      lastErrors.clear();
    };
    while (std::getline(lines, line)) {
      std::smatch match;
      if (std::regex_match(line, match,
                           std::regex("Number of positions of type (\\d+): "
                                      "(\\d+)"))) {
        type = std::stoi(match[1]);
        EXPECT_EQ(figures.types[type].samples, std::stoul(match[2]));
      } else if (std::regex_match(
                     line, match,
                     std::regex("Configuration count for piece \\d: (\\d+)"))) {
        nodes[type] += std::stoll(match[1]);
      } else if (std::regex_match(
                     line, match,
                     std::regex("Fitting weights of positiontype (\\d+)\\."))) {
        checkErrors();
        type = std::stoi(match[1]);
      } else if (line.starts_with("Weight fitting ")) {
        const int64_t typeSteps = std::count(line.begin(), line.end(), '.');
        EXPECT_EQ(figures.types[type].steps, typeSteps) << line;
        steps += typeSteps;
      } else if (line.starts_with("f(w)=")) {
        lastErrors = line;
      } else if (line.starts_with("Hit percentage: ")) {
        EXPECT_TRUE(figures.types[type].hasHitPercentage);
        EXPECT_EQ(line,
                  written("Hit percentage: ",
                          static_cast<float>(figures.types[type].hitPercentage),
                          "%"));
      }
    }
    checkErrors();
    for (int32_t t = Learner::firstTrainedType; t <= Learner::lastTrainedType;
         ++t)
      EXPECT_EQ(figures.types[t].nodes, nodes[t]) << "type " << t;
    EXPECT_EQ(figures.phase, LearnPhase::fitting);
    EXPECT_EQ(figures.type, 13);
    EXPECT_GE(changes, static_cast<size_t>(dots + steps));
  }
}

// --- Held-out games --------------------------------------------------------

// Every N-th game in load order goes, whole and in order, to the held-out
// list, with the offset where its text began; the others stay in order.
TEST(HeldOutTest, EveryNthGameIsHeldOutWhole) {
  std::string text;
  const int32_t count = 7;
  for (int32_t i = 0; i < count; ++i)
    text += "[Event \"" + std::to_string(i) + "\"]\n\n1. e4 e5 1-0\n\n";
  for (const int32_t every : {2, 3, 7, 8}) {
    SCOPED_TRACE(every);
    GameStore games = gamesFrom(text);
    const std::vector<uint64_t> offsets = games.gameOffsets;
    GameStore heldOut;
    takeHeldOutGames(games, every, heldOut);
    std::vector<std::string> kept, held;
    std::vector<uint64_t> keptOffsets, heldOffsets;
    for (int32_t i = 0; i < count; ++i) {
      const bool out = (i + 1) % every == 0;
      (out ? held : kept).push_back("Event \"" + std::to_string(i) + "\"");
      (out ? heldOffsets : keptOffsets).push_back(offsets[i]);
    }
    auto eventsOf = [](const GameStore& store) {
      std::vector<std::string> events;
      for (const GameRecord& game : store.games)
        events.emplace_back(game.tagTexts[0]);
      return events;
    };
    EXPECT_EQ(eventsOf(games), kept);
    EXPECT_EQ(eventsOf(heldOut), held);
    EXPECT_EQ(games.gameOffsets, keptOffsets);
    EXPECT_EQ(heldOut.gameOffsets, heldOffsets);
    for (GameStore* store : {&games, &heldOut})
      for (int32_t i = 0; i < store->size(); ++i)
        EXPECT_EQ(store->gameAt(i)->tokens.size(), 4u);
  }
}

// --- The ridge fit ---------------------------------------------------------

using RidgeFitTest = LearnerFixture;

// A parent {0} and its child {0, 1}: samples of the parent's word alone
// have x = (1, 0), those of the child's x = (1, 1). The penalised least
// squares solution solves (X'X + lambda I) w = X't, two equations the test
// solves itself; the fit must land there from zero weights, through the
// walks and without them.
TEST_F(RidgeFitTest, ReachesThePenalisedLeastSquaresSolution) {
  const std::vector<int32_t> parentTargets = {12, -8, 2, 2, 7};
  const std::vector<int32_t> childTargets = {14, -6, 4, 4};
  double parentSum = 0.0, childSum = 0.0;
  for (int32_t t : parentTargets) parentSum += t;
  for (int32_t t : childTargets) childSum += t;
  const double nParent = static_cast<double>(parentTargets.size());
  const double nChild = static_cast<double>(childTargets.size());
  for (const double lambda : {0.0, 1.0, 4.0, 25.0, 1000.0}) {
    for (const bool indexed : {true, false}) {
      SCOPED_TRACE(testing::Message() << "lambda " << lambda
                                      << (indexed ? ", walks" : ", no walks"));
      weightTable.clear();
      tree().push_back(nodeOf(bits({0}), bits({1}), 0.0f, 2));
      tree().push_back(nodeOf(bits({0, 1}), 0, 0.0f, 1));
      store().clear();
      for (int32_t t : parentTargets)
        store().push_back(makeSample(t, {feature(bits({0}))}));
      for (int32_t t : childTargets)
        store().push_back(makeSample(t, {feature(bits({0, 1, 5}))}));
      if (indexed) {
        ASSERT_TRUE(learner.model.prepareWalks(store()));
      }

      // [a b; b d] w = [e; f].
      const double a = nParent + nChild + lambda, b = nChild,
                   d = nChild + lambda, e = parentSum + childSum, f = childSum;
      const double determinant = a * d - b * b;
      const double parent = (d * e - b * f) / determinant;
      const double child = (a * f - b * e) / determinant;

      RidgeFit fit(learner.model, store());
      EXPECT_EQ(fit.meanCount(), (nParent + nChild + nChild) / 2);
      int32_t seen = 0;
      const int32_t steps = fit.run(lambda, [&](int32_t step) {
        EXPECT_EQ(step, ++seen);
        return true;
      });
      EXPECT_EQ(steps, seen);
      EXPECT_LE(steps, 4);
      EXPECT_NEAR(tree()[0].weight, parent, 1e-4 * (1 + std::fabs(parent)));
      EXPECT_NEAR(tree()[1].weight, child, 1e-4 * (1 + std::fabs(child)));
      learner.model.releaseWalks();
    }
  }
}

// A step the caller refuses ends the run after it; a node no sample
// touches never moves.
TEST_F(RidgeFitTest, StopsWhenTheCallerSaysSo) {
  tree().push_back(nodeOf(bits({0}), bits({1}), 0.0f, 2));
  tree().push_back(nodeOf(bits({0, 1}), 0, 0.0f, 1));
  tree().push_back(nodeOf(bits({7}), 0, 0.0f, 1));
  store() = {makeSample(10, {feature(bits({0}))}),
             makeSample(20, {feature(bits({0, 1}))}),
             makeSample(-4, {feature(bits({0}))}, {feature(bits({0, 1}))})};
  RidgeFit fit(learner.model, store());
  EXPECT_EQ(fit.run(1.0, [](int32_t) { return false; }), 1);
  EXPECT_NE(tree()[0].weight, 0.0f);
  EXPECT_EQ(tree()[2].weight, 0.0f);
}

// --- The validated fit -----------------------------------------------------

using ValidatedFitTest = LearnerFixture;

// The lines a fitting of the current type writes: the exact fit's form,
// whatever the figures.
static bool fitLinesHaveTheExactFitsForm(const std::string& output) {
  static const std::regex form(
      "Building preconditioner \\.\\.\\. done\\.\n\n"
      "f\\(w\\)=[-+.e0-9]+  Mean error: [-+.e0-9]+\n"
      "Weight fitting \\.+ done\\.\n\n"
      "Hit percentage: [.0-9]+%\n\n");
  return std::regex_match(output, form);
}

// A parent {0} and its child {0, 1}, fitted on targets of 10 from words
// with and without bit 1, which the exact fit meets. Held-out targets of
// 10 keep a step of the exact fit; held-out targets of 6 want the held-out
// word's value between 0 and 10, which only a penalty gives; held-out
// targets of -10 want it at 0: the zero weights of the start are kept. The
// held-out error kept is never above the empty table's or the exact fit's
// last, and the file saved holds the weights kept.
TEST_F(ValidatedFitTest, KeepsTheWeightsTheHeldOutSamplesPredictBest) {
  enum class Kept { zero, exact, penalised };
  struct Case {
    int32_t heldOutTarget;
    Kept kept;
  };
  const Case cases[] = {
      {10, Kept::exact}, {6, Kept::penalised}, {-10, Kept::zero}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.heldOutTarget);
    ScratchDirectory directory;
    auto fill = [&] {
      weightTable.clear();
      tree().push_back(nodeOf(bits({0}), bits({1}), 5.0f, 2));
      tree().push_back(nodeOf(bits({0, 1}), 0, 5.0f, 1));
      store().clear();
      for (int i = 0; i < 6; ++i)
        store().push_back(
            makeSample(10, {feature(bits({0, i % 2 == 0 ? 1 : 2}))}));
    };
    SampleStore heldOut;
    for (int i = 0; i < 4; ++i)
      heldOut.push_back(makeSample(c.heldOutTarget, {feature(bits({0, 1}))}));

    // The exact fit's last weights, for comparison.
    fill();
    testing::internal::CaptureStdout();
    learner.fitCurrentType();
    testing::internal::GetCapturedStdout();
    const double exactError =
        rowErrors(heldOut, weightTable.trees[type]).squaredSum;

    fill();
    TypeFit fit;
    testing::internal::CaptureStdout();
    fitCurrentTypeValidated(learner, heldOut, fit);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fitLinesHaveTheExactFitsForm(output)) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '.'),
              fit.steps - 1 + 5);  // startFitting's step writes none
    const double value = tree()[0].weight + tree()[1].weight;
    const StoreErrors kept = rowErrors(heldOut, weightTable.trees[type]);
    const StoreErrors empty = emptyTableErrors(heldOut);
    EXPECT_LE(kept.squaredSum, empty.squaredSum);
    EXPECT_LE(kept.squaredSum, exactError);
    switch (c.kept) {
      case Kept::zero:
        EXPECT_EQ(fit.keptStep, 0);
        EXPECT_EQ(tree()[0].weight, 0.0f);
        EXPECT_EQ(tree()[1].weight, 0.0f);
        break;
      case Kept::exact:
        EXPECT_GT(fit.keptStep, 0);
        EXPECT_EQ(fit.penalty, 0.0);
        EXPECT_NEAR(value, 10.0, 1e-4);
        break;
      case Kept::penalised:
        EXPECT_GT(fit.keptStep, 0);
        EXPECT_GT(fit.penalty, 0.0);
        EXPECT_LT(kept.squaredSum, exactError);
        EXPECT_GT(value, 0.0);
        EXPECT_LT(value, 10.0);
        break;
    }
    WeightTable saved;
    ASSERT_EQ(readNetworkFile("network.dat", saved).status,
              NetworkRead::Loaded);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_EQ(saved.trees[type][PawnKind][i].weight, tree()[i].weight);
  }
}

// Without held-out samples nothing tells the steps apart: the validated
// fit is the exact fit, line for line and weight for weight.
TEST_F(ValidatedFitTest, WithoutHeldOutSamplesIsTheExactFit) {
  auto fill = [&] {
    weightTable.clear();
    tree().push_back(nodeOf(bits({0}), bits({1}), 0.0f, 2));
    tree().push_back(nodeOf(bits({0, 1}), 0, 0.0f, 1));
    store() = {makeSample(12, {feature(bits({0}))}),
               makeSample(-8, {feature(bits({0}))}),
               makeSample(14, {feature(bits({0, 1}))}),
               makeSample(3, {feature(bits({0, 1}))}, {feature(bits({0}))})};
  };
  ScratchDirectory directory;
  fill();
  testing::internal::CaptureStdout();
  learner.fitCurrentType();
  const std::string exactOutput = testing::internal::GetCapturedStdout();
  const PatternTree exact = tree();
  fill();
  TypeFit fit;
  testing::internal::CaptureStdout();
  fitCurrentTypeValidated(learner, SampleStore(), fit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), exactOutput);
  EXPECT_EQ(fit.keptStep, -1);
  for (size_t i = 0; i < exact.size(); ++i)
    EXPECT_EQ(tree()[i].weight, exact[i].weight);
}

// The ridge fit and the held-out measure take the values a cached pass
// takes, through the walks or not: the validated fitting of the sample
// games, every second game held out, once as a learning runs and once with
// every pass forced to go sample by sample through the trees and caches,
// prints the same lines, keeps the same steps and figures and saves the
// same network.dat, byte for byte; and the held-out measure of the fitted
// weights is the same to the bit.
TEST(ValidatedFitBytesTest, AreTheSameWithoutTheWalks) {
  struct Run {
    std::string output;
    std::string file;
    std::vector<TypeFit> fits;
    std::vector<uint64_t> measured;  // the held-out measure of the weights
  };
  auto learn = [](bool indexed) {
    GameStore games, heldOutGames;
    EXPECT_TRUE(
        games.load(MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn"));
    takeHeldOutGames(games, 2, heldOutGames);
    ScratchDirectory directory;
    weightTable.clear();
    Run run;
    testing::internal::CaptureStdout();
    {
      Learner learner;
      learner.model.indexedPasses = indexed;
      SampleStore heldOut[PositionTypeCount];
      learner.processGames(heldOutGames);
      for (int32_t type = 0; type < PositionTypeCount; ++type)
        heldOut[type] = std::move(learner.sampleStores[type]);
      learner.processGames(games);
      learner.buildAllPatternTrees();
      fitWeightsWithHeldOut(
          learner, heldOut, FitSettings{FitMethod::validated},
          [&](const TypeFit& fit) { run.fits.push_back(fit); });
      for (int32_t type = Learner::firstTrainedType;
           type <= Learner::lastTrainedType; ++type) {
        learner.model.classifyPosition(type, true);
        HeldOutMeasure measure(learner.model, heldOut[type]);
        run.measured.push_back(std::bit_cast<uint64_t>(measure.squaredSum()));
      }
    }
    // From the harvest on: only the first learner of the process reads
    // network.dat.
    run.output = testing::internal::GetCapturedStdout();
    run.output.erase(0, run.output.find("Processing pgn games"));
    std::ifstream file("network.dat", std::ios::binary);
    run.file.assign(std::istreambuf_iterator<char>(file), {});
    weightTable.clear();
    return run;
  };
  const Run walked = learn(true);
  const Run plain = learn(false);
  EXPECT_EQ(plain.output, walked.output);
  EXPECT_GT(walked.file.size(), 1092u);
  EXPECT_TRUE(plain.file == walked.file);
  ASSERT_EQ(plain.fits.size(), walked.fits.size());
  int32_t penalised = 0;
  for (size_t i = 0; i < walked.fits.size(); ++i) {
    const TypeFit& a = walked.fits[i];
    const TypeFit& b = plain.fits[i];
    SCOPED_TRACE("type " + std::to_string(a.type));
    EXPECT_EQ(b.steps, a.steps);
    EXPECT_EQ(b.keptStep, a.keptStep);
    EXPECT_EQ(std::bit_cast<uint64_t>(b.penalty),
              std::bit_cast<uint64_t>(a.penalty));
    EXPECT_EQ(std::bit_cast<uint64_t>(b.heldOut.squaredSum),
              std::bit_cast<uint64_t>(a.heldOut.squaredSum));
    EXPECT_EQ(std::bit_cast<uint64_t>(b.training.squaredSum),
              std::bit_cast<uint64_t>(a.training.squaredSum));
    if (a.penalty > 0.0) ++penalised;
  }
  // The ridge path chose the weights of some types: its values count.
  EXPECT_GT(penalised, 0);
  EXPECT_EQ(plain.measured, walked.measured);
}
