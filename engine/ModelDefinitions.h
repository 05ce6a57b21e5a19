// The definitions of the evaluation model, once for both ways of computing
// it: the learner's pieces on its one board and this library's sets of
// squares read them from here. Word bits, the bits a piece takes from its
// square alone, material values, the material bits and the bands of the
// position types, as constant functions and tables computed from their
// rules (square = 8 * rank + file, a1 = 0; colour 1 white, 0 black; kinds
// 0 pawn .. 5 king). It needs only the standard library, so that the
// library installed alone builds it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "marrowdale/Evaluation.h"

namespace marrowdale::model {

// --- Bits and squares --------------------------------------------------------

constexpr uint32_t wordBit(int n) { return uint32_t{1} << n; }
constexpr int rankOf(int square) { return square >> 3; }
constexpr int fileOf(int square) { return square & 7; }
// A rank counted from a colour's own side: 0 on its first rank.
constexpr int ownRank(int colour, int rank) {
  return colour == White ? rank : 7 - rank;
}
constexpr int distance(int a, int b) { return a > b ? a - b : b - a; }
// How far a file or rank index is from the centre: 0 for d, e and 4, 5.
constexpr int fromCentre(int x) { return x <= 3 ? 3 - x : x - 4; }

// --- Material ----------------------------------------------------------------

// Material values, indexed by kind; a king counts 0.
constexpr int32_t values[KindCount] = {1000, 3000, 3000, 5000, 9000, 0};

// Bits 0 and 1 of every word: the own side more than 500 ahead, more than
// 500 behind (`lead` is its material minus the other side's).
constexpr uint32_t materialBits(int32_t lead) {
  return (lead > 500 ? wordBit(0) : 0) | (lead < -500 ? wordBit(1) : 0);
}

// --- Position types
// ------------------------------------------------------------

// The pieces of one side, counted per kind (the king included).
struct KindCounts {
  int32_t count[KindCount] = {};
};

// The types of kings and pawns alone, whose pawns carry the race bits.
constexpr bool isPawnEndingType(int type) { return type == 1 || type == 4; }

// The types the learner trains; the small endings, types 0 to 5, keep the
// weights read from the file, and a search scores them by rules of its own.
constexpr int firstTrainedType = 6;
constexpr int lastTrainedType = PositionTypeCount - 1;
constexpr bool isTrainedType(int type) {
  return type >= firstTrainedType && type <= lastTrainedType;
}

// The type of the material on the board from the material of both sides
// together and each side's pieces per kind: the small endings that the
// total alone may stand for (only the test of the matching total is made),
// kings and at least two pawns, bishop and knight against a bare king, then
// light material and bands of 10000.
constexpr int positionTypeOf(int32_t total, const KindCounts& mover,
                             const KindCounts& other) {
  auto eitherHas = [&](int kind, int32_t count) {
    return mover.count[kind] == count || other.count[kind] == count;
  };
  switch (total) {
    case 5000:
      if (eitherHas(Rook, 1)) return 0;
      break;
    case 1000:
      if (eitherHas(Pawn, 1)) return 1;
      break;
    case 9000:
      if (eitherHas(Queen, 1)) return 2;
      break;
    case 6000:
      if (eitherHas(Bishop, 2)) return 3;
      break;
  }
  const int32_t pawns = mover.count[Pawn] + other.count[Pawn];
  if (total == values[Pawn] * pawns && pawns > 1) return 4;
  if (total == 6000) {
    auto bishopAndKnight = [](const KindCounts& side) {
      return side.count[Bishop] == 1 && side.count[Knight] == 1;
    };
    return bishopAndKnight(mover) || bishopAndKnight(other) ? 5 : 6;
  }
  return std::min(13, 6 + total / 10000);
}

// --- Square bits -------------------------------------------------------------
// Each table holds, per square, the one bit a piece takes from it (none on
// the ranks where no pawn stands).

using SquareTable = std::array<uint32_t, 64>;

// A table from a rule over (rank, file).
template <typename Rule>
constexpr SquareTable squareTable(Rule rule) {
  SquareTable table{};
  for (int square = 0; square < 64; ++square)
    table[square] = rule(rankOf(square), fileOf(square));
  return table;
}

// Bit 26 on the four centre squares .. 31 from a distance of 5 on.
inline constexpr SquareTable centreDistanceBits =
    squareTable([](int rank, int file) {
      return wordBit(26 + std::min(5, fromCentre(file) + fromCentre(rank)));
    });

// Bit 19 in the four 2 x 2 corner blocks, bit 18 on the centre files and
// ranks, bit 17 elsewhere.
inline constexpr SquareTable regionBits = squareTable([](int rank, int file) {
  if ((file <= 1 || file >= 6) && (rank <= 1 || rank >= 6)) return wordBit(19);
  if (fromCentre(file) == 0 || fromCentre(rank) == 0) return wordBit(18);
  return wordBit(17);
});

// A king's distance from the edge: bit 28 on the edge .. 31 in the centre.
inline constexpr SquareTable kingRingBits = squareTable([](int rank, int file) {
  return wordBit(28 + std::min({file, 7 - file, rank, 7 - rank}));
});

// A pawn's file: bit 28 on files a and h .. 31 on d and e.
inline constexpr SquareTable pawnFileBits = squareTable([](int rank, int file) {
  return rank == 0 || rank == 7 ? 0 : wordBit(28 + std::min(file, 7 - file));
});

// A pawn's rank from its own side, indexed by colour: bit 22 on its
// starting rank .. 27 one step from promotion.
inline constexpr SquareTable pawnRankBits[2] = {
    squareTable([](int rank, int) {
      const int own = ownRank(Black, rank);
      return own == 0 || own == 7 ? 0 : wordBit(21 + own);
    }),
    squareTable([](int rank, int) {
      const int own = ownRank(White, rank);
      return own == 0 || own == 7 ? 0 : wordBit(21 + own);
    })};

constexpr uint32_t centreDistanceBit(int square) {
  return centreDistanceBits[square];
}
constexpr uint32_t regionBit(int square) { return regionBits[square]; }
constexpr uint32_t kingRingBit(int square) { return kingRingBits[square]; }
// A pawn's file and rank bits.
constexpr uint32_t pawnSquareBits(int colour, int square) {
  return pawnFileBits[square] | pawnRankBits[colour][square];
}

// Bits 21 and 22 of knights and bishops: the opponent's half, the edge
// files.
constexpr uint32_t minorPlacementBits(int colour, int square) {
  const int file = fileOf(square);
  return (ownRank(colour, rankOf(square)) >= 4 ? wordBit(21) : 0) |
         (file == 0 || file == 7 ? wordBit(22) : 0);
}

// Every bit a piece takes from its kind, colour and square alone, whatever
// else stands on the board; nothing for a kind that is no piece.
constexpr uint32_t squareBitsOf(int kind, int colour, int square) {
  switch (kind) {
    case Pawn:
      return pawnSquareBits(colour, square);
    case Knight:
    case Bishop:
      return regionBit(square) | centreDistanceBit(square) |
             minorPlacementBits(colour, square);
    case Rook:
    case Queen:
      return regionBit(square) | centreDistanceBit(square);
    case King:
      return regionBit(square) | kingRingBit(square);
    default:
      return 0;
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
static_assert(centreDistanceBit(27) == wordBit(26) &&
              centreDistanceBit(0) == wordBit(31));

// Of the bits a piece takes from its square, those that tell every piece
// of the kind apart from the others of its kind, one bit each: a pawn's
// file, every other piece's region. Every piece of the kind has exactly
// one of them (a king too, but both sides always have one king each).
constexpr uint32_t oneOfEveryPiece(int kind) {
  uint32_t bits = 0;
  for (int square = 0; square < 64; ++square)
    bits |= kind == Pawn ? pawnFileBits[square] : regionBits[square];
  return bits;
}

static_assert(oneOfEveryPiece(Pawn) == 0xf0000000u &&
              oneOfEveryPiece(Queen) ==
                  (wordBit(17) | wordBit(18) | wordBit(19)));

// --- The board mirrored left to right
// ------------------------------------------

// Bits 20 and 21 of a pawn: an own pawn on the neighbouring file towards
// file a, towards file h.
constexpr uint32_t pawnFriendTowardsA = wordBit(20);
constexpr uint32_t pawnFriendTowardsH = wordBit(21);

// The word a piece has when the board is mirrored left to right (file a
// on file h, b on g, ...), every piece with it. Every square table above
// is the same on a file and its mirror image, every mark, zone, distance
// and race the same on the mirrored board, and a king's castled bit is a
// fact of its game, which no square changes: only a pawn's neighbours
// towards a and towards h change places.
constexpr uint32_t mirroredWord(int kind, uint32_t word) {
  if (kind != Pawn) return word;
  const uint32_t friends = pawnFriendTowardsA | pawnFriendTowardsH;
  return (word & ~friends) | ((word & pawnFriendTowardsA) << 1) |
         ((word & pawnFriendTowardsH) >> 1);
}

static_assert(mirroredWord(Pawn, wordBit(20) | wordBit(28)) ==
                  (wordBit(21) | wordBit(28)) &&
              mirroredWord(Pawn, wordBit(20) | wordBit(21)) ==
                  (wordBit(20) | wordBit(21)) &&
              mirroredWord(Knight, wordBit(20)) == wordBit(20));

// --- Marks, the side, castling and distances
// -----------------------------------

// The mark a piece of a kind leaves on an enemy piece it attacks, and on an
// own piece it defends.
constexpr uint32_t attackBit(int kind) { return wordBit(3 + kind); }
constexpr uint32_t defenceBit(int kind) { return wordBit(10 + kind); }
// Set exactly for the pieces of the side not to move.
constexpr uint32_t notToMoveBit = wordBit(16);
// A king that has castled in the game.
constexpr uint32_t castledBit = wordBit(27);

// The bits both kings take from their rank and file distance (0..3; none
// from 4 on).
constexpr uint32_t kingRankDistanceBits[4] = {wordBit(8), wordBit(15),
                                              wordBit(21), wordBit(22)};
constexpr uint32_t kingFileDistanceBits[4] = {wordBit(23), wordBit(24),
                                              wordBit(25), wordBit(26)};

// Bit 21, 22 or 23 of a queen by its distance in king moves (0..7) to the
// enemy king: at most 2, 3 or 4, 5 or 6; none at 7.
constexpr uint32_t queenDistanceBits[8] = {
    wordBit(21), wordBit(21), wordBit(21), wordBit(22),
    wordBit(22), wordBit(23), wordBit(23), 0};

// --- Pawn races
// ------------------------------------------------------------------

// Moves a pawn of each colour needs to promote, indexed by colour and
// rank index: from its starting rank as many as from one rank further,
// thanks to the double step.
inline constexpr std::array<std::array<int, 8>, 2> movesToPromote = [] {
  std::array<std::array<int, 8>, 2> moves{};
  for (int colour = 0; colour < 2; ++colour)
    for (int rank = 1; rank <= 6; ++rank) {
      const int own = ownRank(colour, rank);
      moves[colour][rank] = own == 1 ? 5 : 7 - own;
    }
  return moves;
}();

static_assert(movesToPromote[White][1] == 5 && movesToPromote[Black][6] == 5 &&
              movesToPromote[White][6] == 1);

// Moves a king needs to reach the promotion square of a pawn of `colour`
// on `pawn`.
constexpr int promotionReach(int colour, int pawn, int king) {
  const int ranks = 7 - ownRank(colour, rankOf(king));
  return std::max(distance(fileOf(pawn), fileOf(king)), ranks);
}

// Bits 6, 7, 13 and 14 of a pawn of `colour` on `square` in a
// kings-and-pawns ending: the race of the two kings to its promotion
// square. The enemy king moves first when the pawn's side is not to move.
constexpr uint32_t raceBits(int colour, int square, int ownKing, int enemyKing,
                            bool toMove) {
  const int rank = ownRank(colour, rankOf(square));
  const int enemy =
      promotionReach(colour, square, enemyKing) - (toMove ? 0 : 1);
  const int own = promotionReach(colour, square, ownKing);
  const int moves = movesToPromote[colour][rankOf(square)];
  uint32_t bits = 0;
  if (enemy > moves) bits |= wordBit(6);
  if (ownRank(colour, rankOf(enemyKing)) > rank) bits |= wordBit(13);
  if (enemy < moves && enemy < own) bits |= wordBit(7);
  if (ownRank(colour, rankOf(ownKing)) < rank) bits |= wordBit(14);
  return bits;
}

// The bits both kings take from where they stand to each other.
constexpr uint32_t kingDistanceBits(int king, int otherKing) {
  const int ranks = distance(rankOf(king), rankOf(otherKing));
  const int files = distance(fileOf(king), fileOf(otherKing));
  return (ranks < 4 ? kingRankDistanceBits[ranks] : 0) |
         (files < 4 ? kingFileDistanceBits[files] : 0);
}

// A queen's bits from its distance in king moves to the enemy king.
constexpr uint32_t queenKingBits(int queen, int enemyKing) {
  return queenDistanceBits[std::max(
      distance(fileOf(queen), fileOf(enemyKing)),
      distance(rankOf(queen), rankOf(enemyKing)))];
}

// A rook's bits 21 and 22: the enemy king at most two files, at most two
// ranks away.
constexpr uint32_t rookKingBits(int rook, int enemyKing) {
  return (distance(fileOf(enemyKing), fileOf(rook)) <= 2 ? wordBit(21) : 0) |
         (distance(rankOf(enemyKing), rankOf(rook)) <= 2 ? wordBit(22) : 0);
}

}  // namespace marrowdale::model
