// Construction of the piece objects and their place in the piece lists.
#include "board/Piece.h"

#include "engine/ModelDefinitions.h"

Piece::Piece(int32_t colour, int32_t square, int32_t id, Piece* templatePiece,
             int32_t baseKeyCode, PieceKind kind, int32_t value,
             const int32_t* directions) {
  // Identity: given, or taken over from the promoting pawn together with
  // its place in the list. The pawn keeps its own links so that unmaking
  // the promotion can put it back in the same place.
  if (templatePiece == nullptr) {
    this->colour = colour;
    this->square = square;
    this->id = id;
    movedCount = 0;
    prev = this;
    next = this;
  } else {
    this->colour = templatePiece->colour;
    movedCount = templatePiece->movedCount;
    this->id = templatePiece->id;
    this->square = templatePiece->square;
    prev = templatePiece->prev;
    next = templatePiece->next;
    prev->next = this;
    next->prev = this;
  }
  keyCode = baseKeyCode + (this->colour == White ? 6 : 0);
  pieceById[this->id] = this;
  squares[this->square] = this;

  // A new piece joins its colour's list before the piece with the next
  // higher id; kings (15, 31), the empty marker (32) and pieces placed on
  // no square stand alone.
  if (templatePiece == nullptr && this->square != NoSquare && this->id != 15 &&
      this->id != 31 && this->id != 32) {
    Piece* after = pieceById[this->id + 1];
    prev = after->prev;
    next = after;
    prev->next = this;
    after->prev = this;
  }
  this->kind = kind;
  this->value = value;
  this->directions = directions;
}

Piece* createPiece(PieceKind kind, int32_t colour, int32_t square, int32_t id,
                   Piece* templatePiece) {
  switch (kind) {
    case PawnKind:
      if (colour == White)
        return new WhitePawn(colour, square, id, templatePiece);
      return new BlackPawn(colour, square, id, templatePiece);
    case KnightKind:
      return new Knight(colour, square, id, templatePiece);
    case BishopKind:
      return new Bishop(colour, square, id, templatePiece);
    case RookKind:
      return new Rook(colour, square, id, templatePiece);
    case QueenKind:
      return new Queen(colour, square, id, templatePiece);
    default:
      return new King(colour, square, id, templatePiece);
  }
}

// A kind's material value: the model's.
static constexpr int32_t materialValue(PieceKind kind) {
  return marrowdale::model::values[kind];
}

WhitePawn::WhitePawn(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 0, PawnKind, materialValue(PawnKind),
            emptyDirections) {}
BlackPawn::BlackPawn(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 0, PawnKind, materialValue(PawnKind),
            emptyDirections) {}
Knight::Knight(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 3, KnightKind, materialValue(KnightKind),
            knightDirections) {}
Bishop::Bishop(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 2, BishopKind, materialValue(BishopKind),
            bishopDirections) {}
Rook::Rook(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 1, RookKind, materialValue(RookKind),
            rookDirections) {}
Queen::Queen(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 4, QueenKind, materialValue(QueenKind),
            queenDirections) {}
King::King(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 5, KingKind, materialValue(KingKind),
            kingDirections) {}
EmptyMarker::EmptyMarker(int32_t colour, int32_t square, int32_t id, Piece* t)
    : Piece(colour, square, id, t, 12, EmptyKind, 0, emptyDirections) {}

void Piece::appendMove(int32_t to, int32_t moveKind) {
  currentMove.to = to;
  currentMove.moveKind = moveKind;
  moveFound = 1;
  // The record is assembled from the values at hand rather than read back
  // from currentMove just after two of its fields were written: it is the
  // same record, without the processor waiting for those two stores.
  MoveList& list = *currentMoveList;
  *list.cursor = MoveRecord{currentMove.from, to, moveKind, currentMove.status};
  ++list.cursor;
  ++list.count;
}
