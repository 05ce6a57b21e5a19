// A learned table's score guessed from material alone, type by type, with
// the distance from the guess that its score all but never passes: where
// the guess and that margin put a position far outside a search's window,
// the search needs no more than the guess.
//
// The guess of a position of type t is slope[t] * lead + offset[t], the
// lead being the side to move's material lead in centipawns
// (centipawnValues). The slope and offset are the least-squares line of
// the table's scores on the lead, and the margin the 99.9th percentile of
// how far the scores lie from that line, over positions of fixed random
// games from the start position (every position not in check), each type
// measured on its own; a type with too few positions gets no guess. The
// games are the same for every table, so a table always gets the same
// guess.
#pragma once

#include <array>

#include "marrowdale/GamePosition.h"
#include "search/Scorer.h"

namespace marrowdale {

class MaterialGuess {
 public:
  struct Line {
    double slope = 0.0;
    double offset = 0.0;
    int margin = 0;  // 0: no guess for the type
    int positions = 0;
  };

  // No guess for any type.
  MaterialGuess() = default;
  // Measures the scorer's line and margin in every trained type.
  static MaterialGuess measure(Scorer& scorer);

  // The guess for the position, or none (a margin of 0).
  ScoreGuess guess(const GamePosition& game) const;
  const Line& line(int type) const { return lines[type]; }

 private:
  std::array<Line, PositionTypeCount> lines{};
};

}  // namespace marrowdale
