// The shared board state, its one-time initialisation, set-up and release.
#include "board/Board.h"

#include "board/Piece.h"
#include "board/PositionHash.h"

uint8_t Board::initialised = 0;
Piece* Board::squares[65] = {};
Piece* Board::pieceById[33] = {};
Piece* Board::kingOf[2] = {};
uint8_t Board::sideToMove = White;
int32_t Board::enPassantSquare = NoSquare;
MoveRecord Board::currentMove = {};
uint8_t Board::moveFound = 0;
MoveList* Board::currentMoveList = nullptr;
uint8_t Board::notToMoveKingSafe = 0;
MoveRecord* Board::moveBuffer = nullptr;
History* Board::history = nullptr;
PositionHash* Board::positionHash = nullptr;
int32_t Board::currentPositionType = 13;
uint8_t Board::pawnEndingFlag = 0;
int32_t Board::pawnFileCounts[2][10] = {};
uint64_t Board::kingZoneMap[2] = {};
uint64_t* Board::ownZone = nullptr;
uint64_t* Board::enemyZone = nullptr;
uint64_t Board::occupiedSquares = 0;

Board::Board() {
  if (initialised) return;
  // Set first: the objects created below derive from Board themselves and
  // must find the initialisation under way.
  initialised = 1;
  positionHash = new PositionHash();
  history = new History();
  history->count = 0;
  moveBuffer = new MoveRecord[MoveBufferCapacity]();
  currentPositionType = 13;
  pawnEndingFlag = 0;
  currentMoveList = nullptr;
}

void Board::setUp(const StartSquares& startSquares, uint8_t side) {
  clearBoard();
  notToMoveKingSafe = 0;
  sideToMove = side;
  enPassantSquare = NoSquare;

  // The empty marker first: every square entry refers to it.
  Piece* empty = new EmptyMarker(NoColour, NoSquare, 32, nullptr);
  for (Piece*& entry : squares) entry = empty;

  // Each colour from its king list down to its pawn list, so that the king
  // is created first with the highest id and heads the list; every later
  // piece is inserted before the one created just before it.
  for (int32_t colour : {White, Black}) {
    int32_t nextId = colour == White ? 15 : 31;
    for (int32_t list = 6 * colour + 5; list >= 6 * colour; --list) {
      PieceKind kind = startListKindToPieceKind[list - 6 * colour];
      for (int32_t square : startSquares[list]) {
        Piece* piece = createPiece(kind, colour, square, nextId);
        --nextId;
        if (kind == KingKind) kingOf[colour] = piece;
      }
    }
  }
}

void Board::clearBoard() {
  // Unmaking takes back promotions too, so promoted pieces are deleted
  // there and their pawns return before the pieces are deleted below.
  while (history->count > 0) unmakeMove();
  for (Piece*& piece : pieceById) {
    delete piece;
    piece = nullptr;
  }
}

void Board::releaseBoard() {
  initialised = 0;
  clearBoard();
  delete positionHash;
  positionHash = nullptr;
  delete history;
  history = nullptr;
  delete[] moveBuffer;
  moveBuffer = nullptr;
}
