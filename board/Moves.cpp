// Making, unmaking and trying moves.
#include "board/Piece.h"
#include "board/PositionHash.h"

namespace {

// The list that tryMove fills; kept here so that currentMoveList never
// refers to a list that has gone out of scope.
MoveList replayMoveList = {nullptr, 0};

void cutOut(Piece* piece) {
  piece->prev->next = piece->next;
  piece->next->prev = piece->prev;
}

// A piece that was cut out kept its own links, so it goes back exactly
// where it was as long as moves are unmade in reverse order.
void putBack(Piece* piece) {
  piece->prev->next = piece;
  piece->next->prev = piece;
}

// The piece a promotion of this move kind creates.
PieceKind promotedKind(int32_t moveKind) {
  switch (moveKind) {
    case PromoteKnight:
      return KnightKind;
    case PromoteBishop:
      return BishopKind;
    case PromoteRook:
      return RookKind;
    default:
      return QueenKind;
  }
}

}  // namespace

void Board::makeMove() {
  const int32_t from = currentMove.from;
  const int32_t to = currentMove.to;
  Piece* const empty = squares[NoSquare];
  Piece* mover = squares[from];
  Piece* target = squares[to];
  notToMoveKingSafe = 0;

  // Capture
  positionHash->pushKeys();
  if (target != empty) {
    positionHash->xorPiece(to, target->keyCode);
    cutOut(target);
  }

  // Record
  ++history->count;
  HistoryEntry& entry = history->entries[history->count - 1];
  ++target->movedCount;
  ++mover->movedCount;
  entry.from = from;
  entry.movedPiece = mover;
  entry.to = to;
  entry.targetPiece = target;
  entry.previousEnPassant = enPassantSquare;
  enPassantSquare = NoSquare;

  // The piece itself
  mover->square = to;
  squares[to] = mover;
  squares[from] = empty;
  positionHash->xorPiece(from, mover->keyCode);
  positionHash->xorPiece(to, mover->keyCode);

  // What the kind of move adds
  const int32_t kind = currentMove.moveKind;
  entry.specialDone = kind == DoublePawnStep ? OrdinaryMove : kind;
  if (kind == DoublePawnStep) {
    enPassantSquare = (from + to) / 2;
  } else if (kind == EnPassantMove) {
    Piece* victim = squares[mover->colour == White ? to - 8 : to + 8];
    positionHash->xorPiece(victim->square, victim->keyCode);
    entry.extraSquare = victim->square;
    entry.extraPiece = victim;
    cutOut(victim);
    squares[victim->square] = empty;
  } else if (kind == CastleQueenSide || kind == CastleKingSide) {
    static_cast<King*>(kingOf[sideToMove])->castled = 1;
    const int32_t rookFrom = kind == CastleQueenSide ? from - 4 : from + 3;
    const int32_t rookTo = kind == CastleQueenSide ? from - 1 : from + 1;
    Piece* rook = squares[rookFrom];
    entry.extraSquare = rookFrom;
    entry.extraPiece = rook;
    entry.rookTo = rookTo;
    squares[rookTo] = rook;
    rook->square = rookTo;
    squares[rookFrom] = empty;
    ++rook->movedCount;
    positionHash->xorPiece(rookFrom, rook->keyCode);
    positionHash->xorPiece(rookTo, rook->keyCode);
  } else if (isPromotion(kind)) {
    positionHash->xorPiece(to, mover->keyCode);
    entry.extraPiece = mover;
    Piece* promoted = createPiece(promotedKind(kind), 0, 0, 0, mover);
    entry.movedPiece = promoted;
    positionHash->xorPiece(to, promoted->keyCode);
  }

  sideToMove = sideToMove == 0 ? 1 : 0;
  positionHash->countPosition();
}

void Board::unmakeMove() {
  HistoryEntry& entry = history->entries[history->count - 1];
  Piece* const empty = squares[NoSquare];
  Piece* mover = entry.movedPiece;
  Piece* target = entry.targetPiece;
  notToMoveKingSafe = 0;

  positionHash->uncountPosition();
  positionHash->popKeys();

  // The piece and what it captured
  squares[entry.from] = mover;
  squares[entry.to] = target;
  if (target != empty) putBack(target);
  mover->square = entry.from;
  target->square = entry.to;
  --mover->movedCount;
  --target->movedCount;
  enPassantSquare = entry.previousEnPassant;

  // What the kind of move added
  const int32_t kind = entry.specialDone;
  if (kind == CastleQueenSide || kind == CastleKingSide) {
    // sideToMove still names the opponent of the side that castled.
    static_cast<King*>(kingOf[sideToMove == 0 ? 1 : 0])->castled = 0;
    Piece* rook = squares[entry.rookTo];
    squares[entry.extraSquare] = rook;
    squares[entry.rookTo] = empty;
    rook->square = entry.extraSquare;
    --entry.extraPiece->movedCount;
  } else if (kind == EnPassantMove) {
    squares[entry.extraSquare] = entry.extraPiece;
    entry.extraPiece->square = entry.extraSquare;
    putBack(entry.extraPiece);
  } else if (isPromotion(kind)) {
    Piece* pawn = entry.extraPiece;
    Piece* promoted = entry.movedPiece;
    pieceById[promoted->id] = pawn;
    squares[promoted->square] = pawn;
    --pawn->movedCount;
    pawn->square = promoted->square;
    pawn->prev = promoted->prev;
    pawn->next = promoted->next;
    putBack(pawn);
    delete promoted;
  }

  sideToMove = sideToMove == 0 ? 1 : 0;
  --history->count;
}

// The first move of `piece` to the described target (a rank or file of 8
// is any), appended to the move list; none when it has no such move. With
// the whole target square named, the piece's canReach tells what its
// generated records would: whether one goes there and the kind of the
// first that does (a pawn's queen promotion comes before its knight one),
// so only that record is made.
static MoveRecord* firstMoveTo(Piece& piece, int32_t toRank, int32_t toFile) {
  MoveList& list = *Board::currentMoveList;
  MoveRecord* const first = list.cursor;
  if (toRank != 8 && toFile != 8) {
    Board::currentMove.from = piece.square;
    Board::currentMove.to = 8 * toRank + toFile;
    piece.canReach();
    if (!Board::moveFound) return nullptr;
    *list.cursor = Board::currentMove;
    ++list.cursor;
    ++list.count;
    return first;
  }
  piece.generateMoves();
  for (MoveRecord* record = first; record != list.cursor; ++record) {
    if ((toRank == 8 || record->to >> 3 == toRank) &&
        (toFile == 8 || (record->to & 7) == toFile))
      return record;
  }
  return nullptr;
}

MoveRecord* Board::findMove(int32_t fromRank, int32_t fromFile, int32_t toRank,
                            int32_t toFile, int32_t pieceKind,
                            int32_t promotion) {
  Piece* mover = nullptr;
  return findMoveFrom(kingOf[sideToMove], fromRank, fromFile, toRank, toFile,
                      pieceKind, promotion, mover);
}

MoveRecord* Board::findMoveFrom(Piece* first, int32_t fromRank,
                                int32_t fromFile, int32_t toRank,
                                int32_t toFile, int32_t pieceKind,
                                int32_t promotion, Piece*& mover) {
  // The moves of the named kind, king first, then list order; the first
  // that fits the description is the move. A piece's moves all start on
  // its square and come after those of the pieces before it, so the
  // search stops with the first piece that has a fitting move, and it
  // passes over a piece whose square the description rules out, or whose
  // moves cannot span the way to a named target square.
  replayMoveList = {moveBuffer, 0};
  currentMoveList = &replayMoveList;
  const bool targetNamed = toRank != 8 && toFile != 8;
  const int32_t target = 8 * toRank + toFile;
  MoveRecord* match = nullptr;
  Piece* piece = first;
  do {
    const int32_t from = piece->square;
    if (piece->kind == pieceKind && (fromRank == 8 || from >> 3 == fromRank) &&
        (fromFile == 8 || (from & 7) == fromFile) &&
        (!targetNamed || hasShape(moveShapes, piece->keyCode, from, target))) {
      match = firstMoveTo(*piece, toRank, toFile);
      mover = piece;
    }
    piece = piece->next;
  } while (match == nullptr && piece->kind != KingKind);
  if (match == nullptr) return nullptr;

  // A named promotion piece applies only to a pawn reaching the last rank:
  // on any other move it would turn a king or a mid-board pawn into a new
  // piece, so such a description is refused like an unknown move.
  if (promotion >= 1 && promotion <= 4) {
    if (!isPromotion(match->moveKind)) return nullptr;
    constexpr int32_t promotionKinds[5] = {0, PromoteKnight, PromoteBishop,
                                           PromoteRook, PromoteQueen};
    match->moveKind = promotionKinds[promotion];
  }
  return match;
}

bool Board::makeIfLegal() {
  makeMove();
  if (!isAttacked(kingOf[sideToMove == 0 ? 1 : 0])) {
    notToMoveKingSafe = 1;
    return true;
  }
  unmakeMove();
  moveFound = 0;
  return false;
}

bool Board::refusedBeforeSearch() {
  if (history->count + 2 >= MoveLimit) {
    currentMove.status = StatusHistoryFull;
    moveFound = 0;
    return true;
  }
  if (!notToMoveKingSafe && isAttacked(kingOf[sideToMove == 0 ? 1 : 0])) {
    currentMove.status = StatusOpponentInCheck;
    moveFound = 0;
    return true;
  }
  return false;
}

bool Board::tryMove(int32_t fromRank, int32_t fromFile, int32_t toRank,
                    int32_t toFile, int32_t pieceKind, int32_t promotion) {
  if (refusedBeforeSearch()) return false;
  MoveRecord* match =
      findMove(fromRank, fromFile, toRank, toFile, pieceKind, promotion);
  if (match == nullptr) return false;

  // Make it and keep it only if the mover's king is safe
  currentMove = *match;
  return makeIfLegal();
}

bool Board::tryLegalMove(int32_t fromRank, int32_t fromFile, int32_t toRank,
                         int32_t toFile, int32_t pieceKind, int32_t promotion) {
  if (refusedBeforeSearch()) return false;
  // The pieces that fit, one after the other, until one may move; a move
  // that is taken back leaves the lists as they were.
  Piece* first = kingOf[sideToMove];
  while (true) {
    Piece* mover = nullptr;
    MoveRecord* match = findMoveFrom(first, fromRank, fromFile, toRank, toFile,
                                     pieceKind, promotion, mover);
    if (match == nullptr) return false;
    currentMove = *match;
    if (makeIfLegal()) return true;
    first = mover->next;
    if (first->kind == KingKind) return false;  // every piece was tried
  }
}
