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
// The same as a table, read where a shift by a square would cost more.
inline constexpr auto squareSets = [] {
  std::array<SquareSet, 64> table{};
  for (int square = 0; square < 64; ++square) table[square] = setOf(square);
  return table;
}();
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
// A sliding piece reaches along each line up to and including the first
// piece. The six inner squares of a line decide where it stops; they are
// gathered into six bits by one multiplication, and a table gives the
// squares reached for each of the 64 ways to fill them.

constexpr SquareSet fileA = 0x0101010101010101u;
constexpr SquareSet fileB = fileA << 1;

// Along one rank of eight squares: the squares a slider on `file` reaches
// when the inner squares (files b to g, bits 0 to 5 of `inner`) are
// filled as given.
constexpr uint8_t rankReach(int file, uint32_t inner) {
  const uint32_t occupied = inner << 1;
  uint8_t reach = 0;
  for (int f = file + 1; f < 8; ++f) {
    reach |= uint8_t(1u << f);
    if (occupied & (1u << f)) break;
  }
  for (int f = file - 1; f >= 0; --f) {
    reach |= uint8_t(1u << f);
    if (occupied & (1u << f)) break;
  }
  return reach;
}

// rankReach of every file and filling, copied onto all eight ranks, so
// that a rank or diagonal mask keeps the part of its own line.
inline constexpr auto filledReach = [] {
  std::array<std::array<SquareSet, 64>, 8> table{};
  for (int file = 0; file < 8; ++file)
    for (uint32_t inner = 0; inner < 64; ++inner)
      table[file][inner] = SquareSet{rankReach(file, inner)} * fileA;
  return table;
}();

// The squares of file a a slider on `rank` reaches, for each filling of
// ranks 2 to 7.
inline constexpr auto fileAReach = [] {
  std::array<std::array<SquareSet, 64>, 8> table{};
  for (int rank = 0; rank < 8; ++rank)
    for (uint32_t inner = 0; inner < 64; ++inner) {
      const uint8_t ranks = rankReach(rank, inner);
      for (int r = 0; r < 8; ++r)
        if (ranks & (1u << r)) table[rank][inner] |= setOf(8 * r);
    }
  return table;
}();

// Per square, its rank, diagonal and anti-diagonal without the square.
struct LineMasks {
  SquareSet rank, diagonal, antiDiagonal;
};
inline constexpr auto lineMasks = [] {
  std::array<LineMasks, 64> masks{};
  for (int square = 0; square < 64; ++square)
    for (int other = 0; other < 64; ++other) {
      if (other == square) continue;
      const int ranks = rankOf(other) - rankOf(square);
      const int files = fileOf(other) - fileOf(square);
      if (ranks == 0) masks[square].rank |= setOf(other);
      if (ranks == files) masks[square].diagonal |= setOf(other);
      if (ranks == -files) masks[square].antiDiagonal |= setOf(other);
    }
  return masks;
}();

// A line that holds each file once (a rank or a diagonal): its inner
// squares' pieces, multiplied by file b, all land in the top six bits.
inline SquareSet alongLine(SquareSet mask, SquareSet occupied, int file) {
  const uint64_t inner = ((mask & occupied) * fileB) >> 58;
  return mask & filledReach[file][inner];
}

// The file: moved to file a, its ranks 2 to 7 gathered into the top six
// bits by a multiplication along the diagonal c7-h2.
inline SquareSet alongFile(int square, SquareSet occupied) {
  const int file = fileOf(square);
  const uint64_t onFileA = fileA & (occupied >> file);
  const uint64_t inner = (onFileA * 0x0004081020408000u) >> 58;
  return fileAReach[rankOf(square)][inner] << file;
}

inline SquareSet rookReach(int square, SquareSet occupied) {
  return alongLine(lineMasks[square].rank, occupied, fileOf(square)) |
         alongFile(square, occupied);
}
inline SquareSet bishopReach(int square, SquareSet occupied) {
  return alongLine(lineMasks[square].diagonal, occupied, fileOf(square)) |
         alongLine(lineMasks[square].antiDiagonal, occupied, fileOf(square));
}
inline SquareSet queenReach(int square, SquareSet occupied) {
  return rookReach(square, occupied) | bishopReach(square, occupied);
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
