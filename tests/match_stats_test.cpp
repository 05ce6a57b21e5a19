// The arithmetic of `marrowdale match` against published figures: the
// Elo, 95 % interval and LLR that cutechess-cli printed for a match of
// W/D/L counts, and the score, variance, Elo and GSPRT LLR ("alt2") that
// fishtest's statistics page gives for a test's pentanomial counts.
#include <gtest/gtest.h>

#include <cmath>

#include "match/MatchStats.h"

// cutechess-cli 1.3.1 on 928 games (talkchess.com, topic 84211):
//   Score of New vs checks: 364 - 346 - 218 [0.510] 928
//   Elo difference: 6.7 +/- 19.5, LOS: 75.0 %, DrawRatio: 23.5 %
//   SPRT: llr 0.174 (5.9%), lbound -2.94, ubound 2.94
// for -sprt elo0=0 elo1=10 alpha=0.05 beta=0.05. The figures are printed
// to one or three decimals, hence the tolerances; cutechess-cli's LLR is
// the normal approximation of the one computed here (0.1749 against
// 0.1748).
TEST(MatchStats, GamesGiveCutechessFigures) {
  const Outcomes outcomes{364, 218, 346};
  const EloEstimate elo = estimate(outcomes);
  EXPECT_NEAR(elo.score, 0.510, 0.0005);
  EXPECT_NEAR(elo.elo, 6.7, 0.05);
  EXPECT_NEAR((elo.high - elo.low) / 2, 19.5, 0.1);
  const SprtTest test{0.0, 10.0, 0.05, 0.05};
  EXPECT_NEAR(logLikelihoodRatio(outcomes, test), 0.174, 0.0015);
  EXPECT_NEAR(test.lowerBound(), -2.94, 0.005);
  EXPECT_NEAR(test.upperBound(), 2.94, 0.005);
}

// The statistics page of a fishtest instance (montytest.muzhen.org, test
// 69d3c8dc7c5b3724e29d2712): 256 games, pentanomial [13, 37, 50, 25, 3];
// expected value 0.43750, variance 0.05762 (of a pair's points over 2),
// Elo -43.6578; SPRT with logistic elo0 0.000 and elo1 2.716, the LLR
// "Logistic (exact)" -0.53772; bounds +/-2.9444.
TEST(MatchStats, PairsGiveFishtestFigures) {
  const Pentanomial pairs = {13, 37, 50, 25, 3};
  const EloEstimate elo = estimate(pairs);
  EXPECT_NEAR(elo.score, 0.43750, 0.000005);
  EXPECT_NEAR(elo.variance, 0.05762, 0.000005);
  EXPECT_NEAR(elo.elo, -43.6578, 0.00005);
  EXPECT_LT(elo.low, elo.elo);
  EXPECT_GT(elo.high, elo.elo);
  // elo1 is printed rounded; its score 0.50391 is what the LLR rests on.
  const SprtTest test{0.0, 2.716, 0.05, 0.05};
  EXPECT_NEAR(scoreOfElo(test.elo1), 0.50391, 0.000005);
  EXPECT_NEAR(logLikelihoodRatio(pairs, test), -0.53772, 0.0005);
  EXPECT_NEAR(test.upperBound(), 2.9444, 0.00005);
  EXPECT_EQ(verdict(logLikelihoodRatio(pairs, test), test),
            SprtVerdict::Continue);
}

// Elo and score are each other's inverse, and the interval is the Elo of
// the score's normal interval, symmetric in the score.
TEST(MatchStats, EloAndScoreAreInverse) {
  struct Case {
    double elo, score;
  } cases[] = {
      {0.0, 0.5},
      {400.0, 10.0 / 11.0},  // ten to one
      {-400.0, 1.0 / 11.0},
      {200.0, 1.0 / (1.0 + std::pow(10.0, -0.5))},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scoreOfElo(c.elo), c.score, 1e-12) << c.elo;
    EXPECT_NEAR(eloOfScore(c.score), c.elo, 1e-9) << c.elo;
  }
  EXPECT_EQ(eloOfScore(1.0), INFINITY);
  EXPECT_EQ(eloOfScore(0.0), -INFINITY);
  // The mirror of a match is the same match from the other side.
  const EloEstimate ahead = estimate(Pentanomial{3, 10, 40, 30, 17});
  const EloEstimate behind = estimate(Pentanomial{17, 30, 40, 10, 3});
  EXPECT_NEAR(ahead.elo, -behind.elo, 1e-9);
  EXPECT_NEAR(ahead.low, -behind.high, 1e-9);
  EXPECT_NEAR(ahead.high, -behind.low, 1e-9);
}

// No results decide nothing; results that lean far enough decide for the
// side they lean to, also when they never vary: all draws say that neither
// is stronger, all wins that the first is.
TEST(MatchStats, SprtDecidesOnlyOnEvidence) {
  const SprtTest test{0.0, 10.0, 0.05, 0.05};
  struct Case {
    Pentanomial pairs;
    SprtVerdict verdict;
  } cases[] = {
      {{0, 0, 0, 0, 0}, SprtVerdict::Continue},
      {{0, 0, 0, 0, 1}, SprtVerdict::Continue},  // one won pair proves little
      {{0, 0, 500, 0, 0}, SprtVerdict::AcceptH0},
      {{0, 0, 0, 0, 200}, SprtVerdict::AcceptH1},
      {{200, 0, 0, 0, 0}, SprtVerdict::AcceptH0},
      {{10, 100, 200, 180, 60}, SprtVerdict::AcceptH1},
      {{60, 180, 200, 100, 10}, SprtVerdict::AcceptH0},
      {{20, 100, 200, 100, 20}, SprtVerdict::Continue},
  };
  for (const Case& c : cases) {
    const double llr = logLikelihoodRatio(c.pairs, test);
    EXPECT_EQ(verdict(llr, test), c.verdict)
        << c.pairs[0] << " " << c.pairs[1] << " " << c.pairs[2] << " "
        << c.pairs[3] << " " << c.pairs[4] << ": LLR " << llr;
  }
  const EloEstimate none = estimate(Pentanomial{});
  EXPECT_EQ(none.elo, 0.0);
  EXPECT_EQ(none.low, 0.0);
  EXPECT_EQ(none.high, 0.0);
}

// Bounds as far apart as a test may set them still give an LLR for any
// results, and results that lean far enough decide; beyond them the
// bounds' scores are 0 or 1 to a double, which gives none.
TEST(MatchStats, SprtAtTheFarthestBoundsStillDecides) {
  const double far = SprtTest::largestElo;
  for (const SprtTest test :
       {SprtTest{0.0, far, 0.05, 0.05}, SprtTest{-far, far, 0.05, 0.05},
        SprtTest{-far, 0.0, 0.05, 0.05}}) {
    for (const Pentanomial& pairs :
         {Pentanomial{}, Pentanomial{0, 0, 0, 0, 40},
          Pentanomial{40, 0, 0, 0, 0}, Pentanomial{1, 5, 20, 5, 1},
          Pentanomial{0, 0, 30, 0, 0}}) {
      const double llr = logLikelihoodRatio(pairs, test);
      EXPECT_TRUE(std::isfinite(llr))
          << test.elo0 << " " << test.elo1 << ": " << llr;
    }
  }
  const SprtTest test{0.0, far, 0.05, 0.05};
  EXPECT_EQ(
      verdict(logLikelihoodRatio(Pentanomial{0, 0, 0, 0, 100}, test), test),
      SprtVerdict::AcceptH1);
  EXPECT_EQ(
      verdict(logLikelihoodRatio(Pentanomial{0, 0, 100, 0, 0}, test), test),
      SprtVerdict::AcceptH0);
  EXPECT_FALSE(std::isfinite(
      logLikelihoodRatio(Pentanomial{0, 0, 5, 0, 0}, SprtTest{0.0, 100000.0})));
}
