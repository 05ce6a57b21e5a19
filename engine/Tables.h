// The board geometry the configuration words are made of, as constant
// tables computed from their rules: the squares a piece reaches in one
// step, the lines a sliding piece looks along, and the bits a piece takes
// from its square alone. Sets of squares are 64-bit masks, bit s standing
// for square s.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "marrowdale/Evaluation.h"

namespace marrowdale::tables {

using SquareSet = uint64_t;

constexpr SquareSet setOf(int square) { return SquareSet{1} << square; }
constexpr uint32_t wordBit(int n) { return uint32_t{1} << n; }
constexpr int rankOf(int square) { return square >> 3; }
constexpr int fileOf(int square) { return square & 7; }
// A rank counted from a colour's own side: 0 on its first rank.
constexpr int ownRank(int colour, int rank) {
  return colour == White ? rank : 7 - rank;
}
constexpr int distance(int a, int b) { return a > b ? a - b : b - a; }

// Material values, indexed by kind; a king counts 0.
constexpr int32_t values[KindCount] = {1000, 3000, 3000, 5000, 9000, 0};

// --- Steps -------------------------------------------------------------------

struct Step {
  int ranks;
  int files;
};

// The square one step away, or -1 off the board.
constexpr int stepped(int square, Step step) {
  const int rank = rankOf(square) + step.ranks;
  const int file = fileOf(square) + step.files;
  return rank < 0 || rank > 7 || file < 0 || file > 7 ? -1 : 8 * rank + file;
}

template <size_t N>
constexpr std::array<SquareSet, 64> reachedInOneStep(
    const std::array<Step, N>& steps) {
  std::array<SquareSet, 64> sets{};
  for (int square = 0; square < 64; ++square)
    for (const Step step : steps)
      if (stepped(square, step) >= 0)
        sets[square] |= setOf(stepped(square, step));
  return sets;
}

inline constexpr auto knightReach = reachedInOneStep<8>(
    {{{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}}});
inline constexpr auto kingReach = reachedInOneStep<8>(
    {{{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}});
// The two squares a pawn of each colour attacks, diagonally ahead.
inline constexpr std::array<std::array<SquareSet, 64>, 2> pawnReach = {
    reachedInOneStep<2>({{{-1, -1}, {-1, 1}}}),
    reachedInOneStep<2>({{{1, -1}, {1, 1}}})};

// --- Lines -------------------------------------------------------------------

// Four straight directions, then four diagonal ones. The first of each
// group of two leads to higher squares (a rank or file up), the second to
// lower ones.
inline constexpr std::array<Step, 8> lineSteps = {
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}}};

constexpr bool ascending(int direction) {
  const Step step = lineSteps[direction];
  return 8 * step.ranks + step.files > 0;
}

// Every square from a square (not included) to the edge, per direction.
inline constexpr auto lines = [] {
  std::array<std::array<SquareSet, 64>, 8> table{};
  for (int d = 0; d < 8; ++d)
    for (int square = 0; square < 64; ++square)
      for (int to = stepped(square, lineSteps[d]); to >= 0;
           to = stepped(to, lineSteps[d]))
        table[d][square] |= setOf(to);
  return table;
}();

// No line leads on from h8 upwards or from a1 downwards: those corners
// serve as the stops of a line without a piece on it.
static_assert(lines[0][63] == 0 && lines[4][63] == 0 && lines[7][63] == 0);
static_assert(lines[1][0] == 0 && lines[5][0] == 0 && lines[6][0] == 0);

// The squares seen along the directions first..last: each line up to and
// including the first occupied square on it.
inline SquareSet lineReach(int square, SquareSet occupied, int first,
                           int last) {
  SquareSet reach = 0;
  for (int d = first; d <= last; ++d) {
    const SquareSet line = lines[d][square];
    const SquareSet pieces = line & occupied;
    const int stop = ascending(d) ? std::countr_zero(pieces | setOf(63))
                                  : 63 - std::countl_zero(pieces | setOf(0));
    reach |= line & ~lines[d][stop];
  }
  return reach;
}

inline SquareSet rookReach(int square, SquareSet occupied) {
  return lineReach(square, occupied, 0, 3);
}
inline SquareSet bishopReach(int square, SquareSet occupied) {
  return lineReach(square, occupied, 4, 7);
}
inline SquareSet queenReach(int square, SquareSet occupied) {
  return lineReach(square, occupied, 0, 7);
}

// --- Square bits -------------------------------------------------------------

// How far a file or rank index is from the centre: 0 for d, e and 4, 5.
constexpr int fromCentre(int x) { return x <= 3 ? 3 - x : x - 4; }

constexpr uint32_t centreDistanceBit(int square) {
  return wordBit(26 + std::min(5, fromCentre(fileOf(square)) +
                                      fromCentre(rankOf(square))));
}

// Bit 19 in the four 2 x 2 corner blocks, bit 18 on the centre files and
// ranks, bit 17 elsewhere.
constexpr uint32_t regionBit(int square) {
  const int file = fileOf(square), rank = rankOf(square);
  if ((file <= 1 || file >= 6) && (rank <= 1 || rank >= 6)) return wordBit(19);
  if (fromCentre(file) == 0 || fromCentre(rank) == 0) return wordBit(18);
  return wordBit(17);
}

// A king's distance from the edge: bit 28 on the edge .. 31 in the centre.
constexpr uint32_t kingRingBit(int square) {
  const int file = fileOf(square), rank = rankOf(square);
  return wordBit(28 + std::min({file, 7 - file, rank, 7 - rank}));
}

// A pawn's file (28 on files a and h .. 31 on d and e) and its rank from
// its own side (22 on its starting rank .. 27 one step from promotion).
constexpr uint32_t pawnSquareBits(int colour, int square) {
  const int file = fileOf(square);
  const int rank = ownRank(colour, rankOf(square));
  if (rank == 0 || rank == 7) return 0;
  return wordBit(28 + std::min(file, 7 - file)) | wordBit(21 + rank);
}

// Every bit a piece takes from its kind, colour and square alone.
constexpr uint32_t squareBitsOf(int kind, int colour, int square) {
  switch (kind) {
    case Pawn:
      return pawnSquareBits(colour, square);
    case Knight:
    case Bishop: {
      const int file = fileOf(square);
      const bool farHalf = ownRank(colour, rankOf(square)) >= 4;
      return regionBit(square) | centreDistanceBit(square) |
             (farHalf ? wordBit(21) : 0) |
             (file == 0 || file == 7 ? wordBit(22) : 0);
    }
    case Rook:
    case Queen:
      return regionBit(square) | centreDistanceBit(square);
    default:
      return regionBit(square) | kingRingBit(square);
  }
}

// Indexed by colour, kind and square.
inline constexpr auto squareBits = [] {
  std::array<std::array<std::array<uint32_t, 64>, KindCount>, 2> table{};
  for (int colour = 0; colour < 2; ++colour)
    for (int kind = 0; kind < KindCount; ++kind)
      for (int square = 0; square < 64; ++square)
        table[colour][kind][square] = squareBitsOf(kind, colour, square);
  return table;
}();

static_assert(squareBitsOf(King, White, 4) == (wordBit(18) | wordBit(28)));
static_assert(squareBitsOf(Rook, White, 0) == (wordBit(19) | wordBit(31)));
static_assert(squareBitsOf(Pawn, Black, 52) == (wordBit(31) | wordBit(22)));

// Moves a pawn needs to promote from a rank index: from its starting rank
// as many as from one rank further, thanks to the double step.
constexpr int movesToPromote(int colour, int rank) {
  const int own = ownRank(colour, rank);
  if (own == 0 || own == 7) return 0;
  return own == 1 ? 5 : 7 - own;
}

}  // namespace marrowdale::tables
