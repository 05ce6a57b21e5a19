// The constant tables of the rules of chess on sets of squares: the squares
// between two squares and the whole line through them (pins and blocks of
// checks), the reach of the sliding pieces on an empty board (which pieces
// may pin), the castling rights a move through a square takes away, and the
// Zobrist keys of the position key. Each table is computed from its rule at
// compile time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "SquareSets.h"

namespace marrowdale::moves {

using tables::setOf;
using tables::SquareSet;

constexpr int sign(int x) { return (x > 0) - (x < 0); }

// The step from one square towards another along a rank, file or
// diagonal; {0, 0} when they share none or are the same square.
constexpr tables::Step stepTowards(int from, int to) {
  const int ranks = tables::rankOf(to) - tables::rankOf(from);
  const int files = tables::fileOf(to) - tables::fileOf(from);
  if (from == to) return {0, 0};
  if (ranks == 0 || files == 0 || ranks == files || ranks == -files)
    return {sign(ranks), sign(files)};
  return {0, 0};
}

// between[a][b]: the squares strictly between two squares on one line;
// empty when they share no line or are neighbours.
inline constexpr auto between = [] {
  std::array<std::array<SquareSet, 64>, 64> table{};
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) {
      const tables::Step step = stepTowards(a, b);
      if (step.ranks == 0 && step.files == 0) continue;
      for (int s = tables::stepped(a, step); s != b && s >= 0;
           s = tables::stepped(s, step))
        table[a][b] |= setOf(s);
    }
  return table;
}();

// line[a][b]: the whole line (edge to edge) through two squares, both
// included; empty when they share none. A piece pinned against its king
// moves only along the line through the king and itself.
inline constexpr auto line = [] {
  std::array<std::array<SquareSet, 64>, 64> table{};
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) {
      const tables::Step step = stepTowards(a, b);
      if (step.ranks == 0 && step.files == 0) continue;
      table[a][b] = setOf(a);
      for (const tables::Step way :
           {step, tables::Step{-step.ranks, -step.files}})
        for (int s = tables::stepped(a, way); s >= 0;
             s = tables::stepped(s, way))
          table[a][b] |= setOf(s);
    }
  return table;
}();

// The squares a rook and a bishop reach on an empty board.
inline constexpr auto emptyBoardReach = [] {
  struct Reach {
    std::array<SquareSet, 64> rook{}, bishop{};
  } reach;
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) {
      if (a == b) continue;
      const int ranks = tables::rankOf(b) - tables::rankOf(a);
      const int files = tables::fileOf(b) - tables::fileOf(a);
      if (ranks == 0 || files == 0) reach.rook[a] |= setOf(b);
      if (ranks == files || ranks == -files) reach.bishop[a] |= setOf(b);
    }
  return reach;
}();

// --- Castling ----------------------------------------------------------------
// Rights as four bits: white king side, white queen side, black king side,
// black queen side.

constexpr uint8_t WhiteKingSide = 1, WhiteQueenSide = 2, BlackKingSide = 4,
                  BlackQueenSide = 8, AllCastling = 15;

// The rights a move keeps when it starts or ends on each square: a king
// or rook that moves, or a rook that is taken, ends its rights.
inline constexpr auto castlingKept = [] {
  std::array<uint8_t, 64> kept{};
  for (int s = 0; s < 64; ++s) kept[s] = AllCastling;
  kept[4] = uint8_t(AllCastling & ~(WhiteKingSide | WhiteQueenSide));
  kept[7] = uint8_t(AllCastling & ~WhiteKingSide);
  kept[0] = uint8_t(AllCastling & ~WhiteQueenSide);
  kept[60] = uint8_t(AllCastling & ~(BlackKingSide | BlackQueenSide));
  kept[63] = uint8_t(AllCastling & ~BlackKingSide);
  kept[56] = uint8_t(AllCastling & ~BlackQueenSide);
  return kept;
}();

// One castling move: the right it needs, the king's and the rook's
// squares, the squares that must be empty and those the king crosses,
// which no enemy piece may attack.
struct Castling {
  uint8_t right;
  uint8_t kingFrom, kingTo, rookFrom, rookTo;
  SquareSet empty;
  SquareSet crossed;
};

// By colour (black 0, white 1), king side first.
inline constexpr Castling castlings[2][2] = {
    {{BlackKingSide, 60, 62, 63, 61, setOf(61) | setOf(62),
      setOf(61) | setOf(62)},
     {BlackQueenSide, 60, 58, 56, 59, setOf(57) | setOf(58) | setOf(59),
      setOf(58) | setOf(59)}},
    {{WhiteKingSide, 4, 6, 7, 5, setOf(5) | setOf(6), setOf(5) | setOf(6)},
     {WhiteQueenSide, 4, 2, 0, 3, setOf(1) | setOf(2) | setOf(3),
      setOf(2) | setOf(3)}}};

// --- Zobrist keys
// -------------------------------------------------------------- Drawn from a
// fixed seed by splitmix64, so that every build and every run gives a position
// the same key.

constexpr uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

struct ZobristKeys {
  // By piece code (colour * 6 + kind) and square.
  std::array<std::array<uint64_t, 64>, 12> piece{};
  std::array<uint64_t, 16> castling{};  // by the four rights' bits
  std::array<uint64_t, 8> enPassant{};  // by file
  uint64_t blackToMove = 0;
};

inline constexpr ZobristKeys zobrist = [] {
  ZobristKeys keys;
  uint64_t state = 0x6d6172726f776461u;  // "marrowda"
  for (auto& squares : keys.piece)
    for (uint64_t& key : squares) key = splitmix(state);
  std::array<uint64_t, 4> rights{};
  for (uint64_t& key : rights) key = splitmix(state);
  for (int set = 0; set < 16; ++set)
    for (int bit = 0; bit < 4; ++bit)
      if (set & (1 << bit)) keys.castling[set] ^= rights[bit];
  for (uint64_t& key : keys.enPassant) key = splitmix(state);
  keys.blackToMove = splitmix(state);
  return keys;
}();

}  // namespace marrowdale::moves
