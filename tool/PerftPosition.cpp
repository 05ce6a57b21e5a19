// Placing a FEN's whole position, rights included, on the board.
#include "tool/PerftPosition.h"

#include <algorithm>
#include <vector>

#include "board/Piece.h"
#include "pgn/GameRecord.h"
#include "tool/FenCheck.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"

namespace {

// Sets a FEN up on the board together with its castling rights and en-passant square, which the
// board's own set-up does not take. Placement and side to move go first, then the check test, then
// the rights, because the later steps look up pieces and the side to move on the finished board.
// Rights are expressed through the moved counts of kings and rooks, and the first contradiction
// between a field and the placement throws.
const char* colourName(int32_t colour) {
  return colour == White ? "white" : "black";
}

// Empty squares are dereferenced as well, so each square must point to a piece, one of EmptyKind
// where nothing stands.
bool holds(int32_t square, PieceKind kind, int32_t colour) {
  const Piece* piece = Board::squares[square];
  return piece->kind == kind && piece->colour == colour;
}

}  // namespace

PerftPosition::PerftPosition() {
  // No piece exists before the first set-up.
  for (Piece*& piece : pieceById) piece = nullptr;
}

PerftPosition::~PerftPosition() { releaseBoard(); }

std::string PerftPosition::setUpFen(const std::string& text) {
  // Placement and side to move.
  fen = usableFen(text);
  GameRecord record;
  if (!record.parseFen("FEN \"" + fen + "\""))
    throw ToolError("bad FEN '" + fen + "': the board cannot hold it");
  setUp(record.startSquares, record.sideToMove);
  // With White to move this tests Black's king. It reads the board, so it has to follow setUp.
  if (isAttacked(kingOf[1 - sideToMove]))
    throw ToolError("bad FEN '" + fen + "': the side not to move is in check");

  // Rights.
  const std::vector<std::string> fields = fenFields(fen);
  // Fields 2 and 3 are castling and en passant. A FEN that stops earlier gets "-", which holds no
  // castling letter and opens no en-passant capture.
  const std::string castling = fields.size() > 2 ? fields[2] : "-";
  placeCastlingRights(White, castling);
  placeCastlingRights(Black, castling);
  placeEnPassant(fields.size() > 3 ? fields[3] : "-");
  return fen;
}

void PerftPosition::placeCastlingRights(int32_t colour,
                                        const std::string& rights) {
  const int32_t homeRank = colour == White ? 0 : 56;
  const int32_t kingSquare = homeRank + 4;
  struct Wing {
    char letter;
    int32_t corner;
    bool right;
  };
  Wing wings[2] = {{colour == White ? 'K' : 'k', homeRank + 7, false},
                   {colour == White ? 'Q' : 'q', homeRank, false}};
  // Both wings are checked before any moved count changes, so a refused right leaves this colour's
  // counts alone.
  for (Wing& wing : wings) {
    wing.right = rights.find(wing.letter) != std::string::npos;
    if (wing.right && (!holds(kingSquare, KingKind, colour) ||
                       !holds(wing.corner, RookKind, colour)))
      throw ToolError("bad FEN '" + fen + "': castling right " + wing.letter +
                      " needs the " + colourName(colour) + " king on " +
                      squareName(kingSquare) + " and a " + colourName(colour) +
                      " rook on " + squareName(wing.corner));
  }
  // Without either right, marking the king is enough to bar both wings, and the rooks need no
  // mark.
  if (!wings[0].right && !wings[1].right) {
    ++kingOf[colour]->movedCount;
    return;
  }
  // With one right left the king must stay unmoved, so the lost wing is barred through its rook.
  // For White with only "K", a rook on a1 is marked and the one on h1 is not. A corner without
  // such a rook needs no mark.
  for (const Wing& wing : wings)
    if (!wing.right && holds(wing.corner, RookKind, colour))
      ++squares[wing.corner]->movedCount;
}

void PerftPosition::placeEnPassant(const std::string& field) {
  if (field == "-") return;
  // Files run 0 to 7 and ranks step by 8, so "e3" gives 4 + 8 * 2 = 20.
  const int32_t square = (field[0] - 'a') + 8 * (field[1] - '1');
  // The pawn that has just made its double step belongs to the side not to
  // move; it passed over the square from the square behind it.
  const int32_t mover = 1 - sideToMove;
  const int32_t forward = mover == White ? 8 : -8;
  const int32_t expectedRank = mover == White ? 2 : 5;
  // This test also keeps the squares one rank ahead and behind on the board for the lookups below.
  if ((square >> 3) != expectedRank)
    throw ToolError("bad FEN '" + fen + "': the en-passant square " + field +
                    " is not on rank " + std::to_string(expectedRank + 1) +
                    ", which a " + colourName(mover) +
                    " pawn's double step passes over");
  // For "e3" after White's double step, the pawn must stand on 28 (e4) and the origin 12 (e2) must
  // be empty, as must e3 itself.
  const int32_t pawnSquare = square + forward;
  const int32_t originSquare = square - forward;
  if (!holds(pawnSquare, PawnKind, mover) ||
      squares[square]->kind != EmptyKind ||
      squares[originSquare]->kind != EmptyKind)
    throw ToolError("bad FEN '" + fen + "': the en-passant square " + field +
                    " needs a " + colourName(mover) + " pawn on " +
                    squareName(pawnSquare) + " and " + field + " and " +
                    squareName(originSquare) + " empty");
  enPassantSquare = square;
}
