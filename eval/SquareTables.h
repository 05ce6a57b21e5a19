// The configuration word's square tables: the bits a piece takes from its
// square alone, as constant tables computed from their definition (square
// = 8 * rank + file, a1 = 0). The words and the tool's pictures of a lone
// piece on every square read the same tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "board/Board.h"

constexpr uint32_t wordBit(int32_t n) { return uint32_t{1} << n; }

// Distance of a file or rank index from the centre: 0 for d/e and 4/5.
constexpr int32_t centreDistance(int32_t x) { return x <= 3 ? 3 - x : x - 4; }

// Rank counted from a colour's own side: 0 on its first rank.
constexpr int32_t relativeRank(int32_t colour, int32_t rank) {
  return colour == White ? rank : 7 - rank;
}

using SquareTable = std::array<uint32_t, 64>;

// Builds a table from a rule over (rank, file).
template <typename Rule>
constexpr SquareTable squareTable(Rule rule) {
  SquareTable table{};
  for (int32_t square = 0; square < 64; ++square)
    table[square] = rule(square >> 3, square & 7);
  return table;
}

inline constexpr SquareTable centreDistanceBits = squareTable([](int32_t rank,
                                                                 int32_t file) {
  return wordBit(26 + std::min(5, centreDistance(file) + centreDistance(rank)));
});

inline constexpr SquareTable regionBits =
    squareTable([](int32_t rank, int32_t file) {
      const bool cornerFile = file <= 1 || file >= 6;
      const bool cornerRank = rank <= 1 || rank >= 6;
      if (cornerFile && cornerRank) return wordBit(19);
      const bool centreFile = file == 3 || file == 4;
      const bool centreRank = rank == 3 || rank == 4;
      return centreFile || centreRank ? wordBit(18) : wordBit(17);
    });

inline constexpr SquareTable kingRingBits =
    squareTable([](int32_t rank, int32_t file) {
      return wordBit(28 + std::min({file, 7 - file, rank, 7 - rank}));
    });

inline constexpr SquareTable pawnFileBits =
    squareTable([](int32_t rank, int32_t file) {
      if (rank == 0 || rank == 7) return uint32_t{0};
      return wordBit(28 + std::min(file, 7 - file));
    });

template <int32_t colour>
constexpr SquareTable pawnRankTable() {
  return squareTable([](int32_t rank, int32_t) {
    const int32_t k = relativeRank(colour, rank);
    return k >= 1 && k <= 6 ? wordBit(21 + k) : uint32_t{0};
  });
}

// Indexed by colour.
inline constexpr SquareTable pawnRankBits[2] = {pawnRankTable<Black>(),
                                                pawnRankTable<White>()};

// Bits 21 and 22 of knights and bishops: the opponent's half, the edge
// files.
constexpr uint32_t minorPlacementBits(int32_t colour, int32_t square) {
  const int32_t file = square & 7;
  uint32_t bits = relativeRank(colour, square >> 3) >= 4 ? wordBit(21) : 0;
  if (file == 0 || file == 7) bits |= wordBit(22);
  return bits;
}

// Every bit that a piece of the kind and colour takes from its square
// alone, whatever else stands on the board.
constexpr uint32_t squareBitsOf(PieceKind kind, int32_t colour,
                                int32_t square) {
  switch (kind) {
    case PawnKind:
      return pawnFileBits[square] | pawnRankBits[colour][square];
    case KnightKind:
    case BishopKind:
      return regionBits[square] | centreDistanceBits[square] |
             minorPlacementBits(colour, square);
    case RookKind:
    case QueenKind:
      return regionBits[square] | centreDistanceBits[square];
    case KingKind:
      return regionBits[square] | kingRingBits[square];
    default:
      return 0;
  }
}
