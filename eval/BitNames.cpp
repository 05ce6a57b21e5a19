// The bit names, built bit by bit from the word's definition: the marks
// every kind shares, then each kind's own bits and square tables.
#include "eval/BitNames.h"

#include <array>

// Gives every bit of a configuration word a name and a meaning and turns whole words into readable
// labels. One table is built on the first lookup. Each kind is first filled with the shared names,
// then its own namer writes over the entries that differ, so the later write wins. The lookups at
// the end read that table: a word is split into bit numbers, these become names, and the names are
// joined into a label. The array below is indexed by piece kind, so its order must match the kind
// constants.
const char* const pieceKindNames[PieceKindCount] = {"pawn", "knight", "bishop",
                                                    "rook", "queen",  "king"};

namespace {

using KindBits = std::array<BitName, WordBitCount>;

// Both members are indexed by bit number, the first by kind before that. The pawn needs two sets
// because four of its bits change meaning in pawn endings.
struct BitTable {
  std::array<KindBits, PieceKindCount> kinds;
  KindBits pawnEnding;  // the pawn's bits in kings-and-pawns endings
};

// Names a bit of a kind: the kind's name, a hyphen, the rest.
void setName(KindBits& bits, PieceKind kind, int32_t bit,
             const std::string& rest, const std::string& meaning) {
  // Replaces the whole entry and marks it used, so a bit counts as unused only as long as no call
  // here names it.
  bits[bit] =
      BitName{std::string(pieceKindNames[kind]) + "-" + rest, meaning, true};
}

// The number itself indexes the suffixes: 2 gives "2nd" and 3 gives "3rd", while 4 to 7 fall back
// to entry 0, "4th" to "7th". The only caller passes 2 to 7.
std::string ordinal(int32_t n) {
  static const char* const suffixes[] = {"th", "st", "nd", "rd"};
  return std::to_string(n) + suffixes[n >= 1 && n <= 3 ? n : 0];
}

// Bits 0, 1, 3 to 8 and 10 to 16: material, attacks, defences and the side,
// the same for every kind. Every other bit starts as unused.
void nameSharedBits(KindBits& bits, PieceKind kind) {
  // This loop overwrites all 32 entries, so it has to run before any namer of a single kind. Bit 9
  // is named by none of them and stays unused for every kind.
  for (int32_t bit = 0; bit < WordBitCount; ++bit)
    bits[bit] = BitName{
        std::string(pieceKindNames[kind]) + "-unused-" + std::to_string(bit),
        "never set", false};
  setName(bits, kind, 0, "material-ahead",
          "own side ahead in material by more than 500");
  setName(bits, kind, 1, "material-behind",
          "own side behind in material by more than 500");
  // Attack bit 3 + k and defence bit 10 + k for a piece of kind k.
  for (PieceKind by = PawnKind; by < KingKind; ++by) {
    // The king is left out of the loop. A rook, kind 3, gets bits 6 and 13, and a queen, kind 4,
    // gets 7 and 14.
    const std::string byName = pieceKindNames[by];
    setName(bits, kind, 3 + by, "attacked-by-" + byName,
            "attacked by an enemy " + byName);
    setName(bits, kind, 10 + by, "defended-by-" + byName,
            "defended by an own " + byName);
  }
  // Bits 8 and 15 are where the formulas above would put kind 5, the king. The king's own table
  // later reuses both for rank gaps.
  setName(bits, kind, 8, "next-to-enemy-king", "next to the enemy king");
  setName(bits, kind, 15, "next-to-own-king", "next to the own king");
  setName(bits, kind, 16, "not-to-move", "piece of the side not to move");
}

// Fills bit 2 and bits 17 to 31. The rank names take 22 to 27 and the file names 28 to 31, so the
// two loops meet without overlapping: k = 1 gives bit 22, "pawn-rank-2".
void namePawnBits(KindBits& bits) {
  setName(bits, PawnKind, 2, "ahead-blocked", "the square ahead is occupied");
  setName(bits, PawnKind, 17, "own-on-file",
          "an own pawn on its file (itself included: always set)");
  setName(bits, PawnKind, 18, "no-enemy-on-file", "no enemy pawn on its file");
  setName(bits, PawnKind, 19, "no-enemy-beside",
          "no enemy pawn on either neighbouring file");
  setName(bits, PawnKind, 20, "friend-a-side",
          "an own pawn on the neighbouring file towards file a");
  setName(bits, PawnKind, 21, "friend-h-side",
          "an own pawn on the neighbouring file towards file h");
  // pawnRankBits: relative rank k = 1..6 gives bit 21 + k.
  for (int32_t k = 1; k <= 6; ++k)
    setName(bits, PawnKind, 21 + k, "rank-" + std::to_string(k + 1),
            "on its " + ordinal(k + 1) + " rank, counted from its own side");
  // pawnFileBits: bit 28 + the distance from the edge file.
  static const char* const filePairs[] = {"ah", "bg", "cf", "de"};
  for (int32_t edge = 0; edge < 4; ++edge)
    setName(bits, PawnKind, 28 + edge, std::string("file-") + filePairs[edge],
            std::string("on file ") + filePairs[edge][0] + " or " +
                filePairs[edge][1]);
}

// The race bits that replace pawn bits 6, 7, 13 and 14 in pawn endings.
void namePawnEndingBits(KindBits& bits) {
  // These calls replace the rook and queen attack and defence names copied from the ordinary pawn
  // table; all other pawn names stay the same.
  setName(bits, PawnKind, 6, "race-won",
          "pawn ending: the enemy king cannot reach the promotion square in "
          "time");
  setName(bits, PawnKind, 7, "race-lost",
          "pawn ending: the enemy king is inside the pawn's reach and nearer "
          "than the own king");
  setName(bits, PawnKind, 13, "enemy-king-ahead",
          "pawn ending: the enemy king stands on a rank ahead of the pawn");
  setName(bits, PawnKind, 14, "own-king-behind",
          "pawn ending: the own king stands on a rank behind the pawn");
}

// regionBits, bits 17 to 19, of every kind but the pawn.
void nameRegionBits(KindBits& bits, PieceKind kind) {
  // The three regions exclude one another: b2 is a corner square, d1 lies on a centre line and c3
  // is neither.
  setName(bits, kind, 17, "region-other",
          "on a square outside the corners and the centre lines");
  setName(bits, kind, 18, "region-centre-lines",
          "on file d or e or on rank 4 or 5");
  setName(bits, kind, 19, "region-corner",
          "in one of the four 2x2 corner blocks");
}

// Knights, bishops, rooks and queens: the king zones their lines reach and
// centreDistanceBits, bit 26 + min(5, distance from the centre).
void nameLineBits(KindBits& bits, PieceKind kind) {
  nameRegionBits(bits, kind);
  setName(bits, kind, 20, "reaches-own-king-zone",
          "reaches an empty square next to the own king");
  setName(bits, kind, 24, "reaches-enemy-zone-1",
          "reaches exactly one empty square next to the enemy king");
  setName(bits, kind, 25, "reaches-enemy-zone-2",
          "reaches two or more empty squares next to the enemy king");
  // Distance 5 lands on bit 31, the last of the word, and so stands for every larger sum too: a1
  // is 3 files and 3 ranks from the centre, 6 in all, and counts as 5.
  for (int32_t distance = 0; distance <= 5; ++distance)
    setName(bits, kind, 26 + distance,
            "centre-distance-" + std::to_string(distance),
            "its file and rank distances from the centre add up to " +
                std::to_string(distance) + (distance == 5 ? " or more" : ""));
}

// Bits 21 to 23 are left open by the line bits for each kind to define. Knights and bishops use
// two of them, and 23 keeps its unused name.
void nameMinorPieceBits(KindBits& bits, PieceKind kind) {
  nameLineBits(bits, kind);
  setName(bits, kind, 21, "opponent-half", "stands in the opponent's half");
  setName(bits, kind, 22, "edge-file", "stands on file a or h");
}

void nameRookBits(KindBits& bits) {
  nameLineBits(bits, RookKind);
  setName(bits, RookKind, 21, "enemy-king-file-near",
          "the enemy king at most 2 files away");
  setName(bits, RookKind, 22, "enemy-king-rank-near",
          "the enemy king at most 2 ranks away");
}

// The three bands do not overlap, and a distance of 7 king moves falls in none of them.
void nameQueenBits(KindBits& bits) {
  nameLineBits(bits, QueenKind);
  setName(bits, QueenKind, 21, "enemy-king-within-2",
          "the enemy king at most 2 king moves away");
  setName(bits, QueenKind, 22, "enemy-king-within-4",
          "the enemy king 3 or 4 king moves away");
  setName(bits, QueenKind, 23, "enemy-king-within-6",
          "the enemy king 5 or 6 king moves away");
}

void nameKingBits(KindBits& bits) {
  nameRegionBits(bits, KingKind);
  setName(bits, KingKind, 2, "cramped", "at most one empty square next to it");
  setName(bits, KingKind, 20, "pawn-shield",
          "at least two own pawns next to it");
  setName(bits, KingKind, 27, "castled", "the king has castled");
  // The kings' rank and file distances, 0 to 3.
  const int32_t rankGapBits[] = {8, 15, 21, 22};
  const int32_t fileGapBits[] = {23, 24, 25, 26};
  // A gap of 2 is bit 21 for ranks and bit 25 for files. No name covers a gap of 4 or more.
  for (int32_t gap = 0; gap < 4; ++gap) {
    const std::string n = std::to_string(gap);
    setName(bits, KingKind, rankGapBits[gap], "rank-gap-" + n,
            gap == 0 ? "the kings stand on the same rank"
                     : "the kings' ranks differ by " + n);
    setName(bits, KingKind, fileGapBits[gap], "file-gap-" + n,
            gap == 0 ? "the kings stand on the same file"
                     : "the kings' files differ by " + n);
  }
  // kingRingBits: bit 28 + the distance from the board's edge.
  for (int32_t edge = 0; edge < 4; ++edge)
    setName(bits, KingKind, 28 + edge, "edge-distance-" + std::to_string(edge),
            edge == 0
                ? "on the board's edge"
                : "on the ring " + std::to_string(edge) + " in from the edge");
}

BitTable buildTable() {
  BitTable table;
  for (PieceKind kind = PawnKind; kind <= KingKind; ++kind)
    nameSharedBits(table.kinds[kind], kind);
  namePawnBits(table.kinds[PawnKind]);
  nameMinorPieceBits(table.kinds[KnightKind], KnightKind);
  nameMinorPieceBits(table.kinds[BishopKind], BishopKind);
  nameRookBits(table.kinds[RookKind]);
  nameQueenBits(table.kinds[QueenKind]);
  nameKingBits(table.kinds[KingKind]);
  // The copy must come after the pawn's bits are named and before the race names are written, so
  // that the ordinary table keeps its rook and queen marks.
  table.pawnEnding = table.kinds[PawnKind];
  namePawnEndingBits(table.pawnEnding);
  return table;
}

}  // namespace

const BitName& bitName(PieceKind kind, int32_t bit, bool pawnEnding) {
  // Built once, on the first call, and kept until the program ends, so the returned references
  // stay valid. Neither kind nor bit is range-checked.
  static const BitTable table = buildTable();
  // The flag matters for pawns only; other kinds get their ordinary names in pawn endings too.
  if (pawnEnding && kind == PawnKind) return table.pawnEnding[bit];
  return table.kinds[kind][bit];
}

// Word 5 gives {0, 2}, and word 0 gives an empty list.
std::vector<int32_t> bitsOf(uint32_t word) {
  std::vector<int32_t> bits;
  for (int32_t bit = 0; bit < WordBitCount; ++bit)
    if ((word >> bit) & 1u) bits.push_back(bit);
  return bits;
}

std::vector<std::string> bitNamesOf(PieceKind kind, uint32_t word,
                                    bool pawnEnding) {
  std::vector<std::string> names;
  for (int32_t bit : bitsOf(word))
    names.push_back(bitName(kind, bit, pawnEnding).name);
  return names;
}

// For a pawn, word 5 gives "pawn-material-ahead+pawn-ahead-blocked". Word 0 gives an empty string,
// so a caller showing the root of a tree gets no text.
std::string patternLabel(PieceKind kind, uint32_t word, bool pawnEnding) {
  std::string label;
  for (const std::string& name : bitNamesOf(kind, word, pawnEnding))
    label += (label.empty() ? "" : "+") + name;
  return label;
}
