// Configuration words: the yes/no facts that describe every piece of a
// position, the vocabulary to which the pattern trees attach weights.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "board/Piece.h"
#include "eval/Evaluator.h"
#include "eval/SquareTables.h"

// --- Tables (the square tables are in eval/SquareTables.h) ---------------

static constexpr uint32_t bit(int32_t n) { return wordBit(n); }

// Bit n when the fact holds, else nothing: a 0 or 1 shifted into place.
// The facts of one word vary too much from position to position for a
// branch on each to be foreseen.
static constexpr uint32_t bitIf(bool holds, int32_t n) {
  return uint32_t{holds} << n;
}

// Moves a pawn of a colour needs to promote from a rank index; from the
// starting rank one fewer, thanks to the double step.
template <int32_t colour>
static constexpr std::array<int32_t, 8> movesToPromoteTable() {
  std::array<int32_t, 8> moves{};
  for (int32_t rank = 1; rank <= 6; ++rank) {
    const int32_t k = relativeRank(colour, rank);
    moves[rank] = 7 - k - (k == 1 ? 1 : 0);
  }
  return moves;
}

// Indexed by colour, then rank index.
static constexpr std::array<int32_t, 8> movesToPromote[2] = {
    movesToPromoteTable<Black>(), movesToPromoteTable<White>()};

static_assert(centreDistanceBits[27] == bit(26) &&
              centreDistanceBits[0] == bit(31));
static_assert(movesToPromote[White][1] == 5 && movesToPromote[Black][6] == 5);

// Every bit that follows from a piece's class, colour and square alone,
// indexed by its key code and square: one look-up for all its square
// tables.
static constexpr std::array<SquareTable, 12> squareBitsByKeyCode = [] {
  // The key codes follow the start lists' order of kinds.
  std::array<SquareTable, 12> table{};
  for (int32_t colour : {Black, White})
    for (int32_t list = 0; list < 6; ++list)
      for (int32_t square = 0; square < 64; ++square)
        table[(colour == White ? 6 : 0) + list][square] =
            squareBitsOf(startListKindToPieceKind[list], colour, square);
  return table;
}();

// The square bits of a piece.
static uint32_t squareBitsFor(const Piece& piece) {
  return squareBitsByKeyCode[piece.keyCode][piece.square];
}

// Bits the two kings get from their rank and file distance (0..3).
static constexpr uint32_t kingRankDistanceBits[4] = {bit(8), bit(15), bit(21),
                                                     bit(22)};
static constexpr uint32_t kingFileDistanceBits[4] = {bit(23), bit(24), bit(25),
                                                     bit(26)};

static constexpr uint32_t notToMoveBit = bit(16);

// --- Shared steps of the pieces -----------------------------------------

// The mark a piece of each kind leaves on what stands on a square, indexed
// by the kind and by the other piece's colour xor the marker's: 0 defended
// (own colour), 1 attacked (enemy), 2 or 3 nothing (the empty marker's
// colour 2 is neither side).
static constexpr std::array<std::array<uint32_t, 4>, 6> markTable = [] {
  std::array<std::array<uint32_t, 4>, 6> table{};
  for (int32_t kind = PawnKind; kind <= KingKind; ++kind)
    table[kind] = {bit(10 + kind), bit(3 + kind), 0, 0};
  return table;
}();

// Marks the piece on `square` as attacked (enemy) or defended (own) by a
// piece of `marker`'s kind. An empty square is neither side: the empty
// marker's word takes no bit (and nothing reads it).
static void markSquare(const Piece& marker, int32_t square) {
  Piece* target = Board::squares[square];
  target->configurationWord |=
      markTable[marker.kind][target->colour ^ marker.colour];
}

// --- Square sets --------------------------------------------------------
// The scans below work on sets of squares, bit s standing for square s:
// the occupied squares, the king zones and the squares a piece's lines
// pass. A line is the precomputed set of squares along one direction of
// the mailbox, and where it meets the first piece is found from the
// occupied squares at once instead of square by square.

using SquareSet = uint64_t;

static constexpr SquareSet squareBit(int32_t square) {
  return SquareSet{1} << square;
}

// The squares one step along each direction of a list from every square,
// together.
static constexpr std::array<SquareSet, 64> stepTargets(
    const int32_t* directions) {
  std::array<SquareSet, 64> table{};
  for (int32_t from = 0; from < 64; ++from)
    for (const int32_t* step = directions; *step != NoSquare; ++step)
      if (stepFrom(from, *step) != NoSquare)
        table[from] |= squareBit(stepFrom(from, *step));
  return table;
}

static constexpr std::array<SquareSet, 64> knightTargets =
    stepTargets(knightDirections);
static constexpr std::array<SquareSet, 64> kingTargets =
    stepTargets(kingDirections);

// The lines of a sliding kind: for each direction of its list and each
// square, every square from there to the board's edge. A direction with a
// positive mailbox step leads to higher squares, so the first piece met
// on it is the lowest square of the line that is occupied.
struct SlidingLines {
  int32_t count = 0;
  std::array<std::array<SquareSet, 64>, 8> line{};
  std::array<bool, 8> ascending{};
};

static constexpr SlidingLines slidingLines(const int32_t* directions) {
  SlidingLines lines;
  for (const int32_t* step = directions; *step != NoSquare; ++step) {
    const int32_t d = lines.count++;
    lines.ascending[d] = *step > 0;
    for (int32_t from = 0; from < 64; ++from)
      for (int32_t to = stepFrom(from, *step); to != NoSquare;
           to = stepFrom(to, *step))
        lines.line[d][from] |= squareBit(to);
  }
  return lines;
}

static constexpr SlidingLines bishopLines = slidingLines(bishopDirections);
static constexpr SlidingLines rookLines = slidingLines(rookDirections);
static constexpr SlidingLines queenLines = slidingLines(queenDirections);

static_assert(knightTargets[0] == (squareBit(10) | squareBit(17)));
static_assert(rookLines.line[0][0] == 0xfe && !rookLines.ascending[1]);

// Marks every piece standing in `targets`.
static void markAll(const Piece& marker, SquareSet targets) {
  for (; targets != 0; targets &= targets - 1)
    markSquare(marker, std::countr_zero(targets));
}

// Follows each line of the piece to the edge or the first piece, which it
// marks; returns the empty squares passed.
static SquareSet slide(const Piece& piece, const SlidingLines& lines) {
  const SquareSet occupied = Board::occupiedSquares;
  SquareSet passed = 0;
  for (int32_t d = 0; d < lines.count; ++d) {
    SquareSet reach = lines.line[d][piece.square];
    const SquareSet pieces = reach & occupied;
    if (pieces != 0) {
      const int32_t first = lines.ascending[d] ? std::countr_zero(pieces)
                                               : 63 - std::countl_zero(pieces);
      // The line stops before the first piece it meets.
      reach &= ~(lines.line[d][first] | squareBit(first));
      markSquare(piece, first);
    }
    passed |= reach;
  }
  return passed;
}

// A piece that steps onto `targets` (the knight): marks the pieces there
// and returns the empty squares.
static SquareSet step(const Piece& piece, SquareSet targets) {
  const SquareSet occupied = Board::occupiedSquares;
  markAll(piece, targets & occupied);
  return targets & ~occupied;
}

// Bits 20, 24 and 25 of knights, bishops, rooks and queens, from the empty
// squares the piece reaches: its own king's zone reached, one or more
// than one square of the enemy king's zone reached.
static uint32_t zoneBits(SquareSet reached) {
  const SquareSet enemy = reached & *Board::enemyZone;
  const bool several = (enemy & (enemy - 1)) != 0;
  return bitIf((reached & *Board::ownZone) != 0, 20) |
         bitIf(enemy != 0 && !several, 24) | bitIf(several, 25);
}

// Knights and bishops, from the empty squares they reach.
static void describeMinorPiece(Piece& piece, SquareSet reached) {
  piece.configurationWord |= squareBitsFor(piece) | zoneBits(reached);
}

// --- Pawns ----------------------------------------------------------------

// Bits 17 to 21: pawns on the own file and on the neighbouring files.
static uint32_t pawnFileNeighbourBits(const Piece& pawn) {
  const int32_t* own = Board::pawnFileCounts[pawn.colour];
  const int32_t* enemy = Board::pawnFileCounts[1 - pawn.colour];
  const int32_t f = pawn.square & 7;
  return bitIf(own[f + 1] != 0, 17) | bitIf(enemy[f + 1] == 0, 18) |
         bitIf((enemy[f] | enemy[f + 2]) == 0, 19) | bitIf(own[f] != 0, 20) |
         bitIf(own[f + 2] != 0, 21);
}

// Moves a king needs to reach the pawn's promotion square.
static int32_t promotionReach(const Piece& pawn, const Piece& king) {
  const int32_t fileGap = std::abs((pawn.square & 7) - (king.square & 7));
  const int32_t rankGap = 7 - relativeRank(pawn.colour, king.square >> 3);
  return std::max(fileGap, rankGap);
}

// Bits 6, 7, 13 and 14 of a pawn in a kings-and-pawns ending: the race of
// the two kings to its promotion square.
static uint32_t pawnRaceBits(const Piece& pawn) {
  const Piece& enemyKing = *Board::kingOf[1 - pawn.colour];
  const Piece& ownKing = *Board::kingOf[pawn.colour];
  const int32_t rank = relativeRank(pawn.colour, pawn.square >> 3);
  // The enemy king moves first when the pawn's side is not to move.
  const int32_t enemyMoves = promotionReach(pawn, enemyKing) -
                             ((pawn.configurationWord & notToMoveBit) ? 1 : 0);
  const int32_t ownMoves = promotionReach(pawn, ownKing);
  const int32_t pawnMoves = movesToPromote[pawn.colour][pawn.square >> 3];
  uint32_t bits = 0;
  if (enemyMoves > pawnMoves) bits |= bit(6);
  if (relativeRank(pawn.colour, enemyKing.square >> 3) > rank) bits |= bit(13);
  if (enemyMoves < pawnMoves && enemyMoves < ownMoves) bits |= bit(7);
  if (relativeRank(pawn.colour, ownKing.square >> 3) < rank) bits |= bit(14);
  return bits;
}

// Both pawn classes; `ahead` is the step towards the promotion rank.
static void describePawn(Piece& pawn, int32_t ahead) {
  const int32_t file = pawn.square & 7;
  // Step 1: the two squares it attacks; on an edge file one of them is
  // no square (64), whose empty marker takes no mark.
  markSquare(pawn, file != 0 ? pawn.square + ahead - 1 : NoSquare);
  markSquare(pawn, file != 7 ? pawn.square + ahead + 1 : NoSquare);
  // Step 2: blocked.
  uint32_t bits = (Board::occupiedSquares & squareBit(pawn.square + ahead)) != 0
                      ? bit(2)
                      : 0;
  // Steps 3 and 4: pawn structure and square.
  bits |= pawnFileNeighbourBits(pawn) | squareBitsFor(pawn);
  pawn.configurationWord |= bits;
  // Step 5: the race, only in kings-and-pawns endings.
  if (Board::pawnEndingFlag) pawn.configurationWord |= pawnRaceBits(pawn);
}

void WhitePawn::updateConfiguration() { describePawn(*this, 8); }
void BlackPawn::updateConfiguration() { describePawn(*this, -8); }

// --- Pieces ---------------------------------------------------------------

void Knight::updateConfiguration() {
  describeMinorPiece(*this, step(*this, knightTargets[square]));
}
void Bishop::updateConfiguration() {
  describeMinorPiece(*this, slide(*this, bishopLines));
}

void Rook::updateConfiguration() {
  const SquareSet reached = slide(*this, rookLines);
  const int32_t enemyKing = kingOf[1 - colour]->square;
  uint32_t bits = squareBitsFor(*this) | zoneBits(reached);
  if (std::abs((enemyKing & 7) - (square & 7)) <= 2) bits |= bit(21);
  if (std::abs((enemyKing >> 3) - (square >> 3)) <= 2) bits |= bit(22);
  configurationWord |= bits;
}

// Bit 21, 22 or 23 of a queen by its distance in king moves (0..7) to the
// enemy king: at most 2, 3 or 4, 5 or 6; none at 7.
static constexpr uint32_t queenDistanceBits[8] = {
    bit(21), bit(21), bit(21), bit(22), bit(22), bit(23), bit(23), 0};

void Queen::updateConfiguration() {
  const SquareSet reached = slide(*this, queenLines);
  const int32_t enemyKing = kingOf[1 - colour]->square;
  const int32_t distance = std::max(std::abs((enemyKing & 7) - (square & 7)),
                                    std::abs((enemyKing >> 3) - (square >> 3)));
  uint32_t bits = squareBitsFor(*this) | zoneBits(reached);
  configurationWord |= bits | queenDistanceBits[distance];
}

void King::updateConfiguration() {
  // Step 1: the neighbours; empty ones form the king's zone.
  const SquareSet neighbours = kingTargets[square];
  const SquareSet empty = neighbours & ~occupiedSquares;
  *ownZone |= empty;
  int32_t shieldPawns = 0;
  for (SquareSet pieces = neighbours & occupiedSquares; pieces != 0;
       pieces &= pieces - 1) {
    const int32_t target = std::countr_zero(pieces);
    const Piece* neighbour = squares[target];
    if (neighbour->colour == colour && neighbour->kind == PawnKind)
      ++shieldPawns;
    markSquare(*this, target);
  }
  // Steps 2 to 4: shelter, square, castling.
  uint32_t bits = squareBitsFor(*this);
  if (shieldPawns >= 2) bits |= bit(20);
  if ((empty & (empty - 1)) == 0) bits |= bit(2);  // at most one empty
  if (castled) bits |= bit(27);
  configurationWord |= bits;
}

void EmptyMarker::updateConfiguration() {}

// --- The whole position -----------------------------------------------------

// Resets the words of both sides, the side not to move's to bit 16, counts
// their pawns per file and takes the squares they stand on; returns the
// side to move's material minus the other's.
static int32_t resetSides(int32_t mover) {
  int32_t balance = 0;
  SquareSet occupied = 0;
  auto reset = [&](Piece& piece, uint32_t sideBit) {
    occupied |= squareBit(piece.square);
    piece.configurationWord = sideBit;
    if (piece.kind == PawnKind)
      Board::pawnFileCounts[piece.colour][(piece.square & 7) + 1] += 1;
  };
  forEachPieceOfBoth(
      mover,
      [&](Piece& piece) {
        balance += piece.value;
        reset(piece, 0);
      },
      [&](Piece& piece) {
        balance -= piece.value;
        reset(piece, notToMoveBit);
      });
  Board::occupiedSquares = occupied;
  return balance;
}

// Bit 0 when a side is more than 500 ahead, bit 1 when more than 500 behind.
static uint32_t materialBits(int32_t lead) {
  return bitIf(lead > 500, 0) | bitIf(lead < -500, 1);
}

static void describe(Piece& piece, uint32_t bits) {
  piece.configurationWord |= bits;
  piece.updateConfiguration();
}

// Describes the pieces of a side's list after its king.
static void describeFollowers(Piece& king, uint32_t bits) {
  for (Piece* piece = king.next; piece->kind != KingKind; piece = piece->next)
    describe(*piece, bits);
}

static void addKingDistances(Piece& first, Piece& second) {
  const int32_t rankGap = std::abs((first.square >> 3) - (second.square >> 3));
  const int32_t fileGap = std::abs((first.square & 7) - (second.square & 7));
  uint32_t bits = rankGap < 4 ? kingRankDistanceBits[rankGap] : 0;
  if (fileGap < 4) bits |= kingFileDistanceBits[fileGap];
  first.configurationWord |= bits;
  second.configurationWord |= bits;
}

void Evaluator::computeConfigurationWords() {
  const int32_t mover = sideToMove;
  const int32_t other = 1 - mover;
  Piece& moverKing = *kingOf[mover];
  Piece& otherKing = *kingOf[other];
  // Steps 1 and 2: fresh words, pawn files and the material balance.
  std::memset(pawnFileCounts, 0, sizeof pawnFileCounts);
  const int32_t balance = resetSides(mover);
  // Step 3: empty zones; the other king fills its own map first.
  kingZoneMap[Black] = 0;
  kingZoneMap[White] = 0;
  uint64_t* otherMap = &kingZoneMap[other];
  uint64_t* moverMap = &kingZoneMap[mover];
  ownZone = otherMap;
  enemyZone = otherMap;
  // Steps 4 and 5: material bits; the other side's king.
  const uint32_t moverBits = materialBits(balance);
  const uint32_t otherBits = materialBits(-balance);
  describe(otherKing, otherBits);
  // Step 6: the side to move, its king first.
  ownZone = moverMap;
  describe(moverKing, moverBits);
  describeFollowers(moverKing, moverBits);
  // Step 7: the rest of the other side.
  ownZone = otherMap;
  enemyZone = moverMap;
  describeFollowers(otherKing, otherBits);
  // Step 8: how far apart the kings stand.
  addKingDistances(moverKing, otherKing);
}
