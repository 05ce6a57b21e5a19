// Position types: the material on the board picks one of fourteen weight
// rows, and kings-and-pawns endings switch the pawns' ending bits on.
#include <algorithm>

#include "board/Piece.h"
#include "eval/Evaluator.h"

// The pieces of one side, counted per kind (the king included).
struct TypeKindCounts {
  int32_t count[PieceKindCount] = {};
};

static bool hasBishopAndKnight(const TypeKindCounts& side) {
  return side.count[BishopKind] == 1 && side.count[KnightKind] == 1;
}

// The small ending that `total` alone may stand for, or -1. Only the test
// whose total matches is made.
static int32_t smallEnding(int32_t total, const TypeKindCounts& mover,
                           const TypeKindCounts& other) {
  auto eitherHas = [&](PieceKind kind, int32_t count) {
    return mover.count[kind] == count || other.count[kind] == count;
  };
  switch (total) {
    case 5000:
      return eitherHas(RookKind, 1) ? 0 : -1;
    case 1000:
      return eitherHas(PawnKind, 1) ? 1 : -1;
    case 9000:
      return eitherHas(QueenKind, 1) ? 2 : -1;
    case 6000:
      return eitherHas(BishopKind, 2) ? 3 : -1;
    default:
      return -1;
  }
}

// The type of the material on the board.
static int32_t classifyBoard() {
  // Step 1: count both sides into one total.
  int32_t total = 0;
  TypeKindCounts mover, other;
  forEachPieceOfBoth(
      Board::sideToMove,
      [&](const Piece& piece) {
        mover.count[piece.kind] += 1;
        total += piece.value;
      },
      [&](const Piece& piece) {
        other.count[piece.kind] += 1;
        total += piece.value;
      });
  // Step 2: the small endings with one piece kind.
  const int32_t ending = smallEnding(total, mover, other);
  if (ending >= 0) return ending;
  // Step 3: kings and at least two pawns.
  const int32_t pawns = mover.count[PawnKind] + other.count[PawnKind];
  if (total == 1000 * pawns && pawns > 1) return 4;
  // Step 4: bishop and knight against a bare king.
  if (total == 6000)
    return hasBishopAndKnight(mover) || hasBishopAndKnight(other) ? 5 : 6;
  // Step 5: light material, then bands of 10000.
  return std::min(13, 6 + total / 10000);
}

int32_t Evaluator::classifyPosition(int32_t requestedType, bool clearCaches) {
  const int32_t type = requestedType == -1 ? classifyBoard() : requestedType;
  currentPositionType = type;
  pawnEndingFlag = isPawnEndingType(type);
  if (clearCaches) clearSumCaches();
  currentRow = weightTable.trees[currentPositionType];
  return type;
}
