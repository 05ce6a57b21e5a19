// A table's score guessed from material (MaterialGuess.h).
#include "search/MaterialGuess.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/ModelDefinitions.h"

namespace marrowdale {

namespace {

// The random games: enough for some thousands of positions in each type
// from 7 to 13 (a few hundred in type 6), which takes a few tenths of a
// second with a table.
constexpr int gameCount = 600;
constexpr int gamePlies = 160;
// A type is guessed only from this many positions on: the margin is a
// high percentile, which fewer positions would not pin down.
constexpr int fewestPositions = 1000;
constexpr double marginShare = 0.999;

// The side to move's material lead in centipawns.
int leadOf(const GamePosition& game) {
  const Colour us = game.sideToMove();
  return materialOf(game, us) - materialOf(game, Colour(1 - us));
}

// A fixed sequence of random numbers (xorshift64), the same on every
// machine.
struct Random {
  uint64_t state = 0x2545f4914f6cdd1du;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int below(int count) { return int(next() % uint64_t(count)); }
};

struct Sample {
  int lead;
  int score;
};

}  // namespace

MaterialGuess MaterialGuess::measure(Scorer& scorer) {
  std::array<std::vector<Sample>, PositionTypeCount> samples;
  Random random;
  for (int game = 0; game < gameCount; ++game) {
    GamePosition position = GamePosition::start();
    for (int ply = 0; ply < gamePlies; ++ply) {
      // One move in four a capture where there is one, so that the games
      // reach every type and material leads of both signs.
      MoveList moves;
      position.legalCaptures(moves);
      if (moves.empty() || random.below(4) != 0) position.legalMoves(moves);
      if (moves.empty()) break;
      position.make(moves[random.below(moves.size())]);
      const int type = position.positionType();
      if (!model::isTrainedType(type) || position.inCheck()) continue;
      samples[type].push_back({leadOf(position), scorer.score(position)});
    }
  }

  MaterialGuess measured;
  for (int type = 0; type < PositionTypeCount; ++type) {
    const std::vector<Sample>& points = samples[type];
    Line& line = measured.lines[type];
    line.positions = int(points.size());
    if (line.positions < fewestPositions) continue;
    // The least-squares line of the scores on the lead.
    double sumLead = 0, sumScore = 0, sumLeadLead = 0, sumLeadScore = 0;
    for (const Sample& point : points) {
      sumLead += point.lead;
      sumScore += point.score;
      sumLeadLead += double(point.lead) * point.lead;
      sumLeadScore += double(point.lead) * point.score;
    }
    const double n = double(points.size());
    const double spread = n * sumLeadLead - sumLead * sumLead;
    if (!(spread > 0)) continue;
    line.slope = (n * sumLeadScore - sumLead * sumScore) / spread;
    line.offset = (sumScore - line.slope * sumLead) / n;
    std::vector<double> distances;
    distances.reserve(points.size());
    for (const Sample& point : points)
      distances.push_back(
          std::fabs(point.score - (line.slope * point.lead + line.offset)));
    const size_t at = std::min(distances.size() - 1,
                               size_t(marginShare * double(distances.size())));
    std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(at),
                     distances.end());
    line.margin = std::max(1, int(std::ceil(distances[at])));
  }
  return measured;
}

ScoreGuess MaterialGuess::guess(const GamePosition& game) const {
  const Line& line = lines[game.positionType()];
  if (line.margin == 0) return {};
  const double score = std::round(line.slope * leadOf(game) + line.offset);
  return {int(std::clamp(score, double(-largestScore), double(largestScore))),
          line.margin};
}

}  // namespace marrowdale
