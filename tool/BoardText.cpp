// FEN text of the board.
#include "tool/BoardText.h"

#include "board/Board.h"
#include "board/Piece.h"
#include "learn/BoardPosition.h"
#include "pgn/GameRecord.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"

// Squares are taken in rising order and empty ones left out. The casts carry kind and colour over
// by number, so the board's and the library's enumerations must agree in value.
std::string placementField() {
  std::vector<marrowdale::Piece> pieces;
  for (int32_t square = 0; square < 64; ++square) {
    const Piece* piece = Board::squares[square];
    if (piece->kind != EmptyKind)
      pieces.push_back({static_cast<marrowdale::Kind>(piece->kind),
                        static_cast<marrowdale::Colour>(piece->colour),
                        static_cast<uint8_t>(square)});
  }
  return marrowdale::placementField(pieces);
}

// A piece of the kind and colour on the square that has never moved.
static bool unmoved(int32_t square, PieceKind kind, int32_t colour) {
  const Piece* piece = Board::squares[square];
  return piece->kind == kind && piece->colour == colour &&
         piece->movedCount == 0;
}

// Rights come from the move counts of the pieces now on the start squares, not from a stored
// castling field. With none left the field is "-".
static std::string castlingField() {
  std::string text;
  // King's square, then the rooks' for the king's side and the queen's.
  struct Side {
    int32_t colour, king, kingRook, queenRook;
    char kingSide, queenSide;
  };
  for (const Side side :
       {Side{White, 4, 7, 0, 'K', 'Q'}, Side{Black, 60, 63, 56, 'k', 'q'}}) {
    // A king that has moved loses both sides at once, so its rooks need no look.
    if (!unmoved(side.king, KingKind, side.colour)) continue;
    if (unmoved(side.kingRook, RookKind, side.colour)) text += side.kingSide;
    if (unmoved(side.queenRook, RookKind, side.colour)) text += side.queenSide;
  }
  return text.empty() ? "-" : text;
}

// Plies since the last pawn move or capture, counted on from the clock the
// game started with.
static int32_t halfmoveClock(const GameRecord& game) {
  // From a starting clock of 3, a quiet move, a capture and a quiet move give 4, 0 and 1.
  int32_t clock = game.halfmoveClock;
  for (int32_t i = 0; i < Board::history->count; ++i) {
    const HistoryEntry& move = Board::history->entries[i];
    const bool pawnMove =
        move.movedPiece->kind == PawnKind || isPromotion(move.specialDone);
    // An en-passant capture lands on an empty square, so the target piece alone would not show it.
    const bool capture = move.targetPiece->kind != EmptyKind ||
                         move.specialDone == EnPassantMove;
    clock = pawnMove || capture ? 0 : clock + 1;
  }
  return clock;
}

std::string boardFen(const GameRecord& game) {
  const int32_t plies = Board::history->count;
  // A missing or non-positive move number counts as 1.
  const int32_t firstMove = game.fullmoveNumber > 0 ? game.fullmoveNumber : 1;
  const int32_t blackFirst = game.sideToMove == Black ? 1 : 0;
  // The number rises after each Black move. If Black starts at move 10, one ply gives 10 + (1 + 1)
  // / 2 = 11; if White starts there, one ply leaves 10 and two give 11.
  const int32_t moveNumber = firstMove + (plies + blackFirst) / 2;
  const std::string enPassant = Board::enPassantSquare == NoSquare
                                    ? "-"
                                    : squareName(Board::enPassantSquare);
  return placementField() + (Board::sideToMove == White ? " w " : " b ") +
         castlingField() + " " + enPassant + " " +
         std::to_string(halfmoveClock(game)) + " " + std::to_string(moveNumber);
}

marrowdale::Position libraryPosition() {
  std::string why;
  std::optional<marrowdale::Position> position = boardPosition(&why);
  if (!position) throw ToolError("the evaluator refuses the position: " + why);
  return *position;
}
