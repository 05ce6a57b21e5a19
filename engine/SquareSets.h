// The board geometry the configuration words are made of, as constant
// tables computed from their rules: the squares a piece reaches in one
// step and the lines a sliding piece looks along. Sets of squares are
// 64-bit masks, bit s standing for square s. The model's own definitions
// (word bits, square bits, material values) are those of
// ModelDefinitions.h, which the learner reads too; they are named here as
// well, so that whatever works on these sets finds them in one place.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "ModelDefinitions.h"
#include "marrowdale/Evaluation.h"

namespace marrowdale::tables {

using model::centreDistanceBit;
using model::distance;
using model::fileOf;
using model::fromCentre;
using model::kingRingBit;
using model::ownRank;
using model::pawnSquareBits;
using model::rankOf;
using model::regionBit;
using model::squareBits;
using model::squareBitsOf;
using model::values;
using model::wordBit;

// Moves a pawn needs to promote from a rank index.
constexpr int movesToPromote(int colour, int rank) {
  return model::movesToPromote[colour][rank];
}

using SquareSet = uint64_t;

constexpr SquareSet setOf(int square) { return SquareSet{1} << square; }
// The squares in a set, counted without the machine instruction that not
// every target has (the library's build asks for none), which would
// otherwise be a call for each set.
constexpr int countOf(SquareSet squares) {
  squares = squares - ((squares >> 1) & 0x5555555555555555u);
  squares =
      (squares & 0x3333333333333333u) + ((squares >> 2) & 0x3333333333333333u);
  squares = (squares + (squares >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return int((squares * 0x0101010101010101u) >> 56);
}
// The same as a table, read where a shift by a square would cost more.
inline constexpr auto squareSets = [] {
  std::array<SquareSet, 64> table{};
  for (int square = 0; square < 64; ++square) table[square] = setOf(square);
  return table;
}();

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

}  // namespace marrowdale::tables
