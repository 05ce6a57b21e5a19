// The arithmetic of a match (MatchStats.h).
#include "match/MatchStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The 97.5 % quantile of the standard normal distribution.
constexpr double z975 = 1.959963984540054;

// The mean and variance of results with the given values and counts.
template <size_t N>
EloEstimate fromCounts(const std::array<double, N>& values,
                       const std::array<int64_t, N>& counts) {
  EloEstimate estimate;
  double total = 0.0;
  for (const int64_t count : counts) total += double(count);
  if (total == 0.0) return estimate;
  double mean = 0.0;
  for (size_t i = 0; i < N; ++i) mean += values[i] * double(counts[i]) / total;
  double variance = 0.0;
  for (size_t i = 0; i < N; ++i)
    variance +=
        double(counts[i]) / total * (values[i] - mean) * (values[i] - mean);
  estimate.score = mean;
  estimate.variance = variance;
  estimate.elo = eloOfScore(mean);
  const double margin = z975 * std::sqrt(variance / total);
  estimate.low = eloOfScore(std::max(0.0, mean - margin));
  estimate.high = eloOfScore(std::min(1.0, mean + margin));
  return estimate;
}

// The distribution nearest to the results (the maximum-likelihood one)
// whose mean is s: q_i = p_i / (1 + theta (a_i - s)), theta found by
// bisection where every q_i is positive, the sum of the q_i falling as
// theta grows through 1.
template <size_t N>
std::array<double, N> nearestWithMean(const std::array<double, N>& values,
                                      const std::array<double, N>& shares,
                                      double mean) {
  double low = -1.0 / (values[N - 1] - mean), high = -1.0 / (values[0] - mean);
  auto excess = [&](double theta) {
    double sum = 0.0;
    for (size_t i = 0; i < N; ++i)
      sum +=
          shares[i] * (values[i] - mean) / (1.0 + theta * (values[i] - mean));
    return sum;
  };
  const double margin = (high - low) * 1e-12;
  low += margin;
  high -= margin;
  for (int step = 0; step < 200; ++step) {
    const double middle = (low + high) / 2;
    (excess(middle) > 0.0 ? low : high) = middle;
  }
  const double theta = (low + high) / 2;
  std::array<double, N> nearest;
  for (size_t i = 0; i < N; ++i)
    nearest[i] = shares[i] / (1.0 + theta * (values[i] - mean));
  return nearest;
}

// Every count is taken as at least a thousandth of a result, as fishtest
// does, so that results that never vary (all draws, all wins) still have
// a spread, and decide.
template <size_t N>
double llrFromCounts(const std::array<double, N>& values,
                     const std::array<int64_t, N>& counts,
                     const SprtTest& test) {
  constexpr double least = 1e-3;
  double total = 0.0;
  for (const int64_t count : counts) total += std::max(least, double(count));
  std::array<double, N> shares;
  for (size_t i = 0; i < N; ++i)
    shares[i] = std::max(least, double(counts[i])) / total;
  const std::array<double, N> h0 =
      nearestWithMean(values, shares, scoreOfElo(test.elo0));
  const std::array<double, N> h1 =
      nearestWithMean(values, shares, scoreOfElo(test.elo1));
  double llr = 0.0;
  for (size_t i = 0; i < N; ++i) llr += shares[i] * std::log(h1[i] / h0[i]);
  return total * llr;
}

constexpr std::array<double, 3> gameValues = {0.0, 0.5, 1.0};
constexpr std::array<double, 5> pairValues = {0.0, 0.25, 0.5, 0.75, 1.0};

std::array<int64_t, 3> countsOf(const Outcomes& outcomes) {
  return {outcomes.losses, outcomes.draws, outcomes.wins};
}

}  // namespace

double Outcomes::score() const {
  return games() == 0 ? 0.5
                      : (double(wins) + 0.5 * double(draws)) / double(games());
}

double SprtTest::lowerBound() const { return std::log(beta / (1.0 - alpha)); }
double SprtTest::upperBound() const { return std::log((1.0 - beta) / alpha); }

double scoreOfElo(double elo) {
  return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0));
}

double eloOfScore(double score) {
  if (score <= 0.0) return -std::numeric_limits<double>::infinity();
  if (score >= 1.0) return std::numeric_limits<double>::infinity();
  return -400.0 * std::log10(1.0 / score - 1.0);
}

EloEstimate estimate(const Outcomes& outcomes) {
  return fromCounts(gameValues, countsOf(outcomes));
}

EloEstimate estimate(const Pentanomial& pairs) {
  return fromCounts(pairValues, pairs);
}

double logLikelihoodRatio(const Outcomes& outcomes, const SprtTest& test) {
  return llrFromCounts(gameValues, countsOf(outcomes), test);
}

double logLikelihoodRatio(const Pentanomial& pairs, const SprtTest& test) {
  return llrFromCounts(pairValues, pairs, test);
}

SprtVerdict verdict(double llr, const SprtTest& test) {
  if (llr >= test.upperBound()) return SprtVerdict::AcceptH1;
  if (llr <= test.lowerBound()) return SprtVerdict::AcceptH0;
  return SprtVerdict::Continue;
}
