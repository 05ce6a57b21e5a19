// The chess rules of each piece class: the target test, the move and
// capture generators, and the attack test built on the target test.
#include "board/Piece.h"

namespace {

constexpr int32_t rankOf(int32_t square) { return square >> 3; }
constexpr int32_t fileOf(int32_t square) { return square & 7; }
constexpr int32_t FileA = 0;
constexpr int32_t FileE = 4;
constexpr int32_t FileH = 7;

bool onRank(int32_t square, int32_t rank) { return rankOf(square) == rank; }

}  // namespace

// --- Shared helpers --------------------------------------------------------

// The common end of both line tests: the way from the piece to the target
// must be clear, and the target must not hold a piece of its own colour.
void Piece::lineTestAlong(int32_t step) {
  const int32_t to = currentMove.to;
  for (int32_t between = square + step; between != to; between += step)
    if (!isEmpty(between)) return;
  if (squares[to]->colour == colour) {
    currentMove.moveKind = OwnPieceInWay;
    return;
  }
  moveFound = 1;
}

void Piece::diagonalLineTest() {
  const int32_t from = square;
  const int32_t to = currentMove.to;
  // Squares of different colours are never on one diagonal; this also
  // rules out every difference that would wrap round the board's edge.
  if (((rankOf(from) + fileOf(from)) ^ (rankOf(to) + fileOf(to))) & 1) return;
  const int32_t difference = to - from;
  const int32_t distance = difference < 0 ? -difference : difference;
  int32_t step;
  if (difference != 0 && distance % 7 == 0 && distance <= 49) {
    step = difference < 0 ? -7 : 7;
  } else if (difference != 0 && distance % 9 == 0 && distance <= 63) {
    step = difference < 0 ? -9 : 9;
  } else {
    return;
  }
  lineTestAlong(step);
}

void Piece::straightLineTest() {
  const int32_t from = square;
  const int32_t to = currentMove.to;
  int32_t step;
  if (from == to) return;
  if (fileOf(from ^ to) == 0) {
    step = to > from ? 8 : -8;
  } else if (rankOf(from) == rankOf(to)) {
    step = to > from ? 1 : -1;
  } else {
    return;
  }
  lineTestAlong(step);
}

void Piece::generateSlidingMoves() {
  currentMove.from = square;
  for (const int32_t* direction = directions; *direction != NoSquare;
       ++direction) {
    for (int32_t to = stepFrom(square, *direction); to != NoSquare;
         to = stepFrom(to, *direction)) {
      if (isEmpty(to)) {
        appendMove(to, OrdinaryMove);
        continue;
      }
      if (squares[to]->colour != colour) appendMove(to, OrdinaryMove);
      break;
    }
  }
}

void Piece::generateSlidingCaptures() {
  currentMove.from = square;
  for (const int32_t* direction = directions; *direction != NoSquare;
       ++direction) {
    int32_t to = stepFrom(square, *direction);
    while (to != NoSquare && isEmpty(to)) to = stepFrom(to, *direction);
    if (to != NoSquare && squares[to]->colour == 1 - colour)
      appendMove(to, OrdinaryMove);
  }
}

void Piece::generateSteps() {
  currentMove.from = square;
  for (const int32_t* direction = directions; *direction != NoSquare;
       ++direction) {
    const int32_t to = stepFrom(square, *direction);
    if (to != NoSquare && squares[to]->colour != colour)
      appendMove(to, OrdinaryMove);
  }
}

void Piece::generateStepCaptures() {
  currentMove.from = square;
  for (const int32_t* direction = directions; *direction != NoSquare;
       ++direction) {
    const int32_t to = stepFrom(square, *direction);
    if (to != NoSquare && squares[to]->colour == 1 - colour)
      appendMove(to, OrdinaryMove);
  }
}

// --- Pawns -----------------------------------------------------------------
// The two pawn classes mirror each other: white moves towards rank 8
// (square + 8), black towards rank 1 (square - 8).

void WhitePawn::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  const int32_t to = currentMove.to;
  const int32_t difference = to - square;
  if (difference == 8) {
    if (!isEmpty(to)) return;
    moveFound = 1;
    if (onRank(to, 7)) currentMove.moveKind = PromoteQueen;
  } else if ((difference == 7 && fileOf(square) != FileA) ||
             (difference == 9 && fileOf(square) != FileH)) {
    if (squares[to]->colour == Black) {
      moveFound = 1;
      if (onRank(to, 7)) currentMove.moveKind = PromoteQueen;
    } else if (isEmpty(to) && to == enPassantSquare) {
      moveFound = 1;
      currentMove.moveKind = EnPassantMove;
    }
  } else if (difference == 16) {
    if (onRank(square, 1) && isEmpty(square + 8) && isEmpty(to)) {
      moveFound = 1;
      currentMove.moveKind = DoublePawnStep;
    }
  }
}

void BlackPawn::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  const int32_t to = currentMove.to;
  const int32_t difference = to - square;
  if (difference == -8) {
    if (!isEmpty(to)) return;
    moveFound = 1;
    if (onRank(to, 0)) currentMove.moveKind = PromoteQueen;
  } else if ((difference == -9 && fileOf(square) != FileA) ||
             (difference == -7 && fileOf(square) != FileH)) {
    if (squares[to]->colour == White) {
      moveFound = 1;
      if (onRank(to, 0)) currentMove.moveKind = PromoteQueen;
    } else if (isEmpty(to) && to == enPassantSquare) {
      moveFound = 1;
      currentMove.moveKind = EnPassantMove;
    }
  } else if (difference == -16) {
    if (onRank(square, 6) && isEmpty(square - 8) && isEmpty(to)) {
      moveFound = 1;
      currentMove.moveKind = DoublePawnStep;
    }
  }
}

namespace {

// One diagonal capture of a pawn, with both promotions from the rank
// before the last, or en passant onto the empty passed-over square.
template <typename Append>
void pawnCapture(int32_t to, int32_t enemy, bool promoting, Append append) {
  Piece* target = Board::squares[to];
  if (target->colour == enemy) {
    if (promoting) {
      append(to, PromoteQueen);
      append(to, PromoteKnight);
    } else {
      append(to, OrdinaryMove);
    }
  } else if (target->kind == EmptyKind && to == Board::enPassantSquare) {
    append(to, EnPassantMove);
  }
}

template <typename Append>
void pawnStep(int32_t to, bool promoting, Append append) {
  if (!isEmpty(to)) return;
  if (promoting) {
    append(to, PromoteQueen);
    append(to, PromoteKnight);
  } else {
    append(to, OrdinaryMove);
  }
}

}  // namespace

void WhitePawn::generateMoves() {
  currentMove.from = square;
  auto append = [this](int32_t to, int32_t kind) { appendMove(to, kind); };
  const bool promoting = onRank(square, 6);
  if (fileOf(square) != FileA)
    pawnCapture(square + 7, Black, promoting, append);
  if (fileOf(square) != FileH)
    pawnCapture(square + 9, Black, promoting, append);
  pawnStep(square + 8, promoting, append);
  if (onRank(square, 1) && isEmpty(square + 8) && isEmpty(square + 16))
    appendMove(square + 16, DoublePawnStep);
}

void BlackPawn::generateMoves() {
  currentMove.from = square;
  auto append = [this](int32_t to, int32_t kind) { appendMove(to, kind); };
  const bool promoting = onRank(square, 1);
  if (fileOf(square) != FileH)
    pawnCapture(square - 7, White, promoting, append);
  if (fileOf(square) != FileA)
    pawnCapture(square - 9, White, promoting, append);
  pawnStep(square - 8, promoting, append);
  if (onRank(square, 6) && isEmpty(square - 8) && isEmpty(square - 16))
    appendMove(square - 16, DoublePawnStep);
}

void WhitePawn::generateCaptures() {
  currentMove.from = square;
  const int32_t kind = onRank(square, 6) ? PromoteQueen : OrdinaryMove;
  if (fileOf(square) != FileA && squares[square + 7]->colour == Black)
    appendMove(square + 7, kind);
  if (fileOf(square) != FileH && squares[square + 9]->colour == Black)
    appendMove(square + 9, kind);
  if (onRank(square, 6) && isEmpty(square + 8))
    appendMove(square + 8, PromoteQueen);
}

void BlackPawn::generateCaptures() {
  currentMove.from = square;
  const int32_t kind = onRank(square, 1) ? PromoteQueen : OrdinaryMove;
  if (fileOf(square) != FileH && squares[square - 7]->colour == White)
    appendMove(square - 7, kind);
  if (fileOf(square) != FileA && squares[square - 9]->colour == White)
    appendMove(square - 9, kind);
  if (onRank(square, 1) && isEmpty(square - 8))
    appendMove(square - 8, PromoteQueen);
}

// --- Knights and line pieces -------------------------------------------------

void Knight::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  const int32_t to = currentMove.to;
  if (squares[to]->colour == colour) return;
  const int32_t ranks = rankOf(square) - rankOf(to);
  const int32_t files = fileOf(square) - fileOf(to);
  if (ranks * ranks + files * files == 5) moveFound = 1;
}

void Knight::generateMoves() { generateSteps(); }
void Knight::generateCaptures() { generateStepCaptures(); }

void Bishop::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  diagonalLineTest();
}

void Rook::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  straightLineTest();
}

void Queen::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  const int32_t to = currentMove.to;
  if (fileOf(square ^ to) != 0 && rankOf(square) != rankOf(to)) {
    diagonalLineTest();
  } else {
    straightLineTest();
  }
}

void Bishop::generateMoves() { generateSlidingMoves(); }
void Rook::generateMoves() { generateSlidingMoves(); }
void Queen::generateMoves() { generateSlidingMoves(); }
void Bishop::generateCaptures() { generateSlidingCaptures(); }
void Rook::generateCaptures() { generateSlidingCaptures(); }
void Queen::generateCaptures() { generateSlidingCaptures(); }

// --- Kings -------------------------------------------------------------------

// Castling asks only what the board can tell: king and rook unmoved since
// the set-up, the squares between them empty, and neither the king's
// square nor the square it crosses attacked. The landing square is left
// to tryMove, which makes the move and tests it.
bool King::canCastle(int32_t rookSquare, int32_t crossedSquare,
                     int32_t firstEmpty, int32_t lastEmpty) {
  if (fileOf(square) != FileE || movedCount != 0) return false;
  Piece* rook = squares[rookSquare];
  if (rook->kind != RookKind || rook->movedCount != 0) return false;
  for (int32_t between = firstEmpty; between <= lastEmpty; ++between)
    if (!isEmpty(between)) return false;
  if (isAttacked(this)) return false;

  // Try the crossed square with the king standing on it for a moment.
  const int32_t home = square;
  Piece* empty = squares[crossedSquare];
  squares[crossedSquare] = this;
  squares[home] = empty;
  square = crossedSquare;
  const bool crossedAttacked = isAttacked(this);
  square = home;
  squares[home] = this;
  squares[crossedSquare] = empty;
  return !crossedAttacked;
}

void King::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
  const int32_t to = currentMove.to;
  const int32_t difference = to - square;
  const int32_t file = fileOf(square);
  switch (difference) {
    case -9:
    case -1:
    case 7:
      if (file != FileA && squares[to]->colour != colour) moveFound = 1;
      break;
    case -7:
    case 1:
    case 9:
      if (file != FileH && squares[to]->colour != colour) moveFound = 1;
      break;
    case -8:
    case 8:
      if (squares[to]->colour != colour) moveFound = 1;
      break;
    case 2:
      if (canCastle(square + 3, square + 1, square + 1, square + 2)) {
        moveFound = 1;
        currentMove.moveKind = CastleKingSide;
      }
      break;
    case -2:
      if (canCastle(square - 4, square - 1, square - 3, square - 1)) {
        moveFound = 1;
        currentMove.moveKind = CastleQueenSide;
      }
      break;
    default:
      break;
  }
}

void King::generateMoves() {
  generateSteps();
  for (int32_t step : {2, -2}) {
    const int32_t to = stepFrom(square, step);
    if (to == NoSquare) continue;
    currentMove.to = to;
    canReach();
    if (moveFound) appendMove(to, currentMove.moveKind);
  }
}

void King::generateCaptures() { generateStepCaptures(); }

// --- The empty marker
// ----------------------------------------------------------

void EmptyMarker::canReach() {
  moveFound = 0;
  currentMove.moveKind = OrdinaryMove;
}
void EmptyMarker::generateMoves() {}
void EmptyMarker::generateCaptures() {}

// --- Attacks
// -------------------------------------------------------------------

bool Board::isAttacked(const Piece* piece) {
  const MoveRecord savedMove = currentMove;
  const uint8_t savedFound = moveFound;
  moveFound = 0;
  const int32_t target = piece->square;
  currentMove.to = target;
  bool attacked = false;
  Piece* attacker = kingOf[1 - piece->colour];
  do {
    // Only a piece whose moves have the shape of the way to the target is
    // asked. A pawn's attack shapes are its two diagonals ahead, so its
    // steps never count as attacks.
    if (hasShape(attackShapes, attacker->keyCode, attacker->square, target)) {
      currentMove.from = attacker->square;
      attacker->canReach();
      if (moveFound) {
        attacked = true;
        break;
      }
    }
    attacker = attacker->next;
  } while (attacker->kind != KingKind);
  currentMove = savedMove;
  moveFound = savedFound;
  return attacked;
}
