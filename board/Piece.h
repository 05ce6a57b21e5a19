// The polymorphic piece family: one object per piece on the board.
#pragma once

#include <cstdint>

#include "board/Board.h"
#include "board/Mailbox.h"

class Piece : public Board {
 public:
  // Without a template: placed on `square` with `id`, linked into its
  // colour's list before pieceById[id + 1] (a king, the empty marker or a
  // piece on no square forms a list of its own). With a template (a pawn
  // promoting): takes over the template's colour, square, id, movedCount
  // and list place; the given colour, square and id are ignored.
  Piece(int32_t colour, int32_t square, int32_t id, Piece* templatePiece,
        int32_t baseKeyCode, PieceKind kind, int32_t value,
        const int32_t* directions);
  virtual ~Piece() = default;

  // Could this piece move to (or capture on) currentMove.to? Sets
  // moveFound and currentMove.moveKind; leaves from and to as they were.
  virtual void canReach() = 0;
  // Appends every pseudo-legal move of the piece to currentMoveList.
  virtual void generateMoves() = 0;
  // Appends the piece's captures (and pawn promotions).
  virtual void generateCaptures() = 0;
  // Adds the kind's configuration bits to this piece's word and marks the
  // words of the pieces it attacks or defends.
  virtual void updateConfiguration() = 0;

  int32_t keyCode;
  const int32_t* directions;
  Piece* prev;
  Piece* next;
  int32_t id;
  int32_t square;
  int32_t movedCount;
  PieceKind kind;
  int32_t colour;
  int32_t value;
  uint32_t configurationWord = 0;

 protected:
  // Copies currentMove (with this target and kind) to the move list.
  void appendMove(int32_t to, int32_t moveKind);
  // Line tests for bishops, rooks and queens.
  void diagonalLineTest();
  void straightLineTest();
  void lineTestAlong(int32_t step);
  // Walks each direction until the edge or the first piece.
  void generateSlidingMoves();
  void generateSlidingCaptures();
  // One step per direction (knights and kings).
  void generateSteps();
  void generateStepCaptures();
};

class WhitePawn : public Piece {
 public:
  WhitePawn(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};

class BlackPawn : public Piece {
 public:
  BlackPawn(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};

class Knight : public Piece {
 public:
  Knight(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};

class Bishop : public Piece {
 public:
  Bishop(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};

class Rook : public Piece {
 public:
  Rook(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};

class Queen : public Piece {
 public:
  Queen(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};

class King : public Piece {
 public:
  King(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;

  uint8_t castled = 0;  // 1 while a castling move of this king is recorded

 private:
  bool canCastle(int32_t rookSquare, int32_t crossedSquare, int32_t firstEmpty,
                 int32_t lastEmpty);
};

// Calls action on every piece of a colour's list: the king first, then the
// list order, stopping when the walk reaches a king again. The action must
// not change the list.
// Creates the piece object of a kind (a white or black pawn by colour);
// with a template piece, the new piece takes over its identity and place,
// as a promoted piece takes over its pawn's.
Piece* createPiece(PieceKind kind, int32_t colour, int32_t square, int32_t id,
                   Piece* templatePiece = nullptr);

// True when no piece stands on the square.
inline bool isEmpty(int32_t square) {
  return Board::squares[square]->kind == EmptyKind;
}

template <typename Action>
void forEachPiece(int32_t colour, Action&& action) {
  Piece* piece = Board::kingOf[colour];
  do {
    action(*piece);
    piece = piece->next;
  } while (piece->kind != KingKind);
}

// forEachPiece over both colours' lists at once, the first colour's pieces
// going to firstAction and the other's to otherAction, each in its list
// order. The two walks go side by side: each step of one waits for the
// piece it reads next, and meanwhile the other's step goes on.
template <typename FirstAction, typename OtherAction>
void forEachPieceOfBoth(int32_t first, FirstAction&& firstAction,
                        OtherAction&& otherAction) {
  Piece* piece = Board::kingOf[first];
  Piece* other = Board::kingOf[1 - first];
  do {
    firstAction(*piece);
    otherAction(*other);
    piece = piece->next;
    other = other->next;
  } while (piece->kind != KingKind && other->kind != KingKind);
  for (; piece->kind != KingKind; piece = piece->next) firstAction(*piece);
  for (; other->kind != KingKind; other = other->next) otherAction(*other);
}

class EmptyMarker : public Piece {
 public:
  EmptyMarker(int32_t colour, int32_t square, int32_t id, Piece* templatePiece);
  void canReach() override;
  void generateMoves() override;
  void generateCaptures() override;
  void updateConfiguration() override;
};
