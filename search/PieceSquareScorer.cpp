// The textbook piece-square evaluation: Tomasz Michniewski's "Simplified
// Evaluation Function" (published on the Chess Programming Wiki), material
// and one table a kind, the king's two. The tables are written as the
// board is drawn, rank 8 on top, for white; black reads them mirrored.
#include <bit>

#include "engine/ModelDefinitions.h"
#include "search/Scorer.h"

namespace marrowdale {

namespace {

using Table = int[64];

constexpr int values[KindCount] = {100, 320, 330, 500, 900, 0};

// clang-format off
constexpr Table pawnTable = {
      0,   0,   0,   0,   0,   0,   0,   0,
     50,  50,  50,  50,  50,  50,  50,  50,
     10,  10,  20,  30,  30,  20,  10,  10,
      5,   5,  10,  25,  25,  10,   5,   5,
      0,   0,   0,  20,  20,   0,   0,   0,
      5,  -5, -10,   0,   0, -10,  -5,   5,
      5,  10,  10, -20, -20,  10,  10,   5,
      0,   0,   0,   0,   0,   0,   0,   0,
};
constexpr Table knightTable = {
    -50, -40, -30, -30, -30, -30, -40, -50,
    -40, -20,   0,   0,   0,   0, -20, -40,
    -30,   0,  10,  15,  15,  10,   0, -30,
    -30,   5,  15,  20,  20,  15,   5, -30,
    -30,   0,  15,  20,  20,  15,   0, -30,
    -30,   5,  10,  15,  15,  10,   5, -30,
    -40, -20,   0,   5,   5,   0, -20, -40,
    -50, -40, -30, -30, -30, -30, -40, -50,
};
constexpr Table bishopTable = {
    -20, -10, -10, -10, -10, -10, -10, -20,
    -10,   0,   0,   0,   0,   0,   0, -10,
    -10,   0,   5,  10,  10,   5,   0, -10,
    -10,   5,   5,  10,  10,   5,   5, -10,
    -10,   0,  10,  10,  10,  10,   0, -10,
    -10,  10,  10,  10,  10,  10,  10, -10,
    -10,   5,   0,   0,   0,   0,   5, -10,
    -20, -10, -10, -10, -10, -10, -10, -20,
};
constexpr Table rookTable = {
      0,   0,   0,   0,   0,   0,   0,   0,
      5,  10,  10,  10,  10,  10,  10,   5,
     -5,   0,   0,   0,   0,   0,   0,  -5,
     -5,   0,   0,   0,   0,   0,   0,  -5,
     -5,   0,   0,   0,   0,   0,   0,  -5,
     -5,   0,   0,   0,   0,   0,   0,  -5,
     -5,   0,   0,   0,   0,   0,   0,  -5,
      0,   0,   0,   5,   5,   0,   0,   0,
};
constexpr Table queenTable = {
    -20, -10, -10,  -5,  -5, -10, -10, -20,
    -10,   0,   0,   0,   0,   0,   0, -10,
    -10,   0,   5,   5,   5,   5,   0, -10,
     -5,   0,   5,   5,   5,   5,   0,  -5,
      0,   0,   5,   5,   5,   5,   0,  -5,
    -10,   5,   5,   5,   5,   5,   0, -10,
    -10,   0,   5,   0,   0,   0,   0, -10,
    -20, -10, -10,  -5,  -5, -10, -10, -20,
};
constexpr Table kingMiddleTable = {
    -30, -40, -40, -50, -50, -40, -40, -30,
    -30, -40, -40, -50, -50, -40, -40, -30,
    -30, -40, -40, -50, -50, -40, -40, -30,
    -30, -40, -40, -50, -50, -40, -40, -30,
    -20, -30, -30, -40, -40, -30, -30, -20,
    -10, -20, -20, -20, -20, -20, -20, -10,
     20,  20,   0,   0,   0,   0,  20,  20,
     20,  30,  10,   0,   0,  10,  30,  20,
};
constexpr Table kingEndTable = {
    -50, -40, -30, -20, -20, -30, -40, -50,
    -30, -20, -10,   0,   0, -10, -20, -30,
    -30, -10,  20,  30,  30,  20, -10, -30,
    -30, -10,  30,  40,  40,  30, -10, -30,
    -30, -10,  30,  40,  40,  30, -10, -30,
    -30, -10,  20,  30,  30,  20, -10, -30,
    -30, -30,   0,   0,   0,   0, -30, -30,
    -50, -30, -30, -30, -30, -30, -30, -50,
};

// clang-format on

constexpr const int* tables[KindCount] = {pawnTable,   knightTable,
                                          bishopTable, rookTable,
                                          queenTable,  kingMiddleTable};

// The endgame: no queens, or every side with a queen has at most one
// minor piece besides it and nothing else.
bool isEndgame(const GamePosition& game) {
  for (const Colour colour : {White, Black}) {
    if (game.squaresOf(colour, Queen) == 0) continue;
    const int minors = std::popcount(game.squaresOf(colour, Knight) |
                                     game.squaresOf(colour, Bishop));
    if (game.squaresOf(colour, Rook) != 0 || minors > 1) return false;
  }
  return true;
}

int sideScore(const GamePosition& game, Colour colour, bool endgame) {
  int score = 0;
  for (int kind = Pawn; kind <= King; ++kind) {
    const int* table = kind == King && endgame ? kingEndTable : tables[kind];
    for (uint64_t set = game.squaresOf(colour, Kind(kind)); set != 0;
         set &= set - 1) {
      const int square = std::countr_zero(set);
      // The table's row 0 is rank 8 of white's board.
      const int row = colour == White ? 7 - (square >> 3) : square >> 3;
      score += values[kind] + table[row * 8 + (square & 7)];
    }
  }
  return score;
}

class PieceSquareScorer : public Scorer {
 public:
  int score(const GamePosition& game) override {
    const int type = game.positionType();
    if (!model::isTrainedType(type)) return smallEndingScore(game, type);
    const bool endgame = isEndgame(game);
    const Colour us = game.sideToMove();
    return sideScore(game, us, endgame) -
           sideScore(game, Colour(1 - us), endgame);
  }
  std::unique_ptr<Scorer> clone() const override {
    return std::make_unique<PieceSquareScorer>();
  }
};

}  // namespace

std::unique_ptr<Scorer> pieceSquareScorer() {
  return std::make_unique<PieceSquareScorer>();
}

}  // namespace marrowdale
