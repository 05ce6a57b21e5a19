// The arithmetic of a match: the Elo difference a score stands for, its
// 95 % interval, and the sequential probability ratio test.
//
// The formulas are those of the logistic Elo model as fishtest computes
// them (its stat_util module, by M. Van den Bergh; see his "A practical
// introduction to the GSPRT", hardy.uhasselt.be/Toga/GSPRT_approximation.pdf):
//
//   score s of an Elo difference e:  s = 1 / (1 + 10^(-e / 400))
//   Elo of a score s:                e = -400 log10(1 / s - 1)
//
// For N results, a share p_i of them of value a_i (a game's 0, 1/2 or 1,
// or a pair's 0, 1/4, ..., 1: its points divided by 2), with mean s and
// variance v = sum p_i (a_i - s)^2:
//
//   95 % interval: the Elo of s -/+ 1.959964 sqrt(v / N)
//   LLR of elo1 against elo0, the generalised SPRT: with s0 and s1 the
//   scores of elo0 and elo1, and q(t) the distribution of mean t nearest
//   to the results, q_i(t) = p_i / (1 + theta (a_i - t)) with theta such
//   that the q_i(t) add up to 1,
//                 LLR = N sum p_i ln(q_i(s1) / q_i(s0))
//   bounds:       ln(beta / (1 - alpha)) and ln((1 - beta) / alpha)
//
// (cutechess-cli's normal approximation N (s1 - s0) (2 s - s0 - s1) / (2 v)
// gives nearly the same figure while results are spread, but decides on a
// single pair that never varies.)
//
// A match plays each opening twice with colours swapped, so its pairs are
// the independent results: the Elo interval and the LLR are taken from the
// pentanomial counts of the pairs (a pair scores 0, 1/2, 1, 3/2 or 2),
// which also holds when the openings favour one colour. For the LLR every
// count is taken as at least 1/1000, as fishtest regularises its counts:
// results that never vary (all draws, or all wins) then still decide. The
// interval of results without any spread is the point itself.
#pragma once

#include <array>
#include <cstdint>

struct Outcomes {
  int64_t wins = 0, draws = 0, losses = 0;  // of the first player
  int64_t games() const { return wins + draws + losses; }
  double score() const;  // points a game, 0.5 with no game
};

// Pairs by the first player's points in them: 0, 1/2, 1, 3/2, 2.
using Pentanomial = std::array<int64_t, 5>;

struct EloEstimate {
  double elo = 0.0;
  double low = 0.0, high = 0.0;  // the 95 % interval
  double score = 0.5;            // the mean result, 0 .. 1
  double variance = 0.0;         // of one result (game or pair)
};

struct SprtTest {
  // The Elo bounds a test may have: far enough to tell anything a match
  // can tell, near enough that their scores stay apart from 0 and 1.
  static constexpr double largestElo = 1000.0;

  double elo0 = 0.0, elo1 = 10.0;
  double alpha = 0.05, beta = 0.05;
  double lowerBound() const;  // H0 is accepted below it
  double upperBound() const;  // H1 above it
};

enum class SprtVerdict { Continue, AcceptH0, AcceptH1 };

double scoreOfElo(double elo);
// Infinite for a score of 0 or 1.
double eloOfScore(double score);

EloEstimate estimate(const Outcomes& outcomes);
EloEstimate estimate(const Pentanomial& pairs);

double logLikelihoodRatio(const Outcomes& outcomes, const SprtTest& test);
double logLikelihoodRatio(const Pentanomial& pairs, const SprtTest& test);
SprtVerdict verdict(double llr, const SprtTest& test);
