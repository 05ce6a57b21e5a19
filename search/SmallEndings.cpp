// The small endings the learner never trains (position types 0 to 5), by
// material and simple mating rules:
//
//   - material: pawn 100, knight and bishop 300, rook 500, queen 900;
//   - king and rook, queen, two bishops, or bishop and knight against a
//     bare king (types 0, 2, 3, 5), each a win: 400 more for the strong
//     side, 10 for every step the bare king stands from the centre (the
//     file's and the rank's distances added, 0 to 6) and 5 for every step
//     the two kings stand closer than 7 (king moves), so that the search
//     drives the bare king to the edge with its own king beside it; with
//     bishop and knight, the corner of the bishop's colour counts instead
//     of the edge: 5 for every step (files and ranks added, 0 to 14) the
//     bare king stands closer to it than 14;
//   - kings and pawns (types 1 and 4): 10 for every rank a pawn has
//     advanced from its starting rank, twice that for a passed pawn (no
//     enemy pawn ahead of it on its file or the files beside it).
//
// Two bishops on squares of one colour cannot mate; the search scores
// that as a dead position before it asks for a score.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "engine/ModelDefinitions.h"
#include "search/Scorer.h"

namespace marrowdale {

namespace {

using model::distance;
using model::fileOf;
using model::fromCentre;
using model::rankOf;

constexpr int knownWin = 400;

int kingMoves(int a, int b) {
  return std::max(distance(fileOf(a), fileOf(b)),
                  distance(rankOf(a), rankOf(b)));
}

// What the strong side gains from the bare king's place.
int matingBonus(const GamePosition& game, Colour strong) {
  const int bare = game.kingSquare(Colour(1 - strong));
  const int own = game.kingSquare(strong);
  int bonus = knownWin + 5 * (7 - kingMoves(bare, own));
  const uint64_t bishops = game.squaresOf(strong, Bishop);
  if (std::popcount(bishops) == 1 && game.squaresOf(strong, Knight) != 0) {
    // The corners of the bishop's colour: a1 and h8 are dark squares.
    constexpr uint64_t darkSquares = 0xaa55aa55aa55aa55u;
    const bool dark = (bishops & darkSquares) != 0;
    const int corners[2] = {dark ? 0 : 7, dark ? 63 : 56};
    int nearest = 14;
    for (const int corner : corners)
      nearest = std::min(nearest, distance(fileOf(bare), fileOf(corner)) +
                                      distance(rankOf(bare), rankOf(corner)));
    return bonus + 5 * (14 - nearest);
  }
  return bonus + 10 * (fromCentre(fileOf(bare)) + fromCentre(rankOf(bare)));
}

// The pawns' advance, doubled for passed pawns.
int pawnAdvance(const GamePosition& game, Colour colour) {
  const uint64_t enemy = game.squaresOf(Colour(1 - colour), Pawn);
  int bonus = 0;
  for (uint64_t pawns = game.squaresOf(colour, Pawn); pawns != 0;
       pawns &= pawns - 1) {
    const int square = std::countr_zero(pawns);
    const int file = fileOf(square), rank = rankOf(square);
    const int advanced = colour == White ? rank - 1 : 6 - rank;
    bool passed = true;
    for (uint64_t others = enemy; others != 0 && passed; others &= others - 1) {
      const int other = std::countr_zero(others);
      const bool ahead =
          colour == White ? rankOf(other) > rank : rankOf(other) < rank;
      passed = !(ahead && distance(fileOf(other), file) <= 1);
    }
    bonus += 10 * advanced * (passed ? 2 : 1);
  }
  return bonus;
}

}  // namespace

int materialOf(const GamePosition& game, Colour colour) {
  int total = 0;
  for (int kind = Pawn; kind < King; ++kind)
    total += centipawnValues[kind] *
             std::popcount(game.squaresOf(colour, Kind(kind)));
  return total;
}

int smallEndingScore(const GamePosition& game, int type) {
  const Colour us = game.sideToMove(), them = Colour(1 - us);
  int score = materialOf(game, us) - materialOf(game, them);
  if (model::isPawnEndingType(type))
    return score + pawnAdvance(game, us) - pawnAdvance(game, them);
  // The strong side is the one with material.
  const Colour strong = materialOf(game, White) > 0 ? White : Black;
  const int bonus = matingBonus(game, strong);
  return score + (strong == us ? bonus : -bonus);
}

}  // namespace marrowdale
