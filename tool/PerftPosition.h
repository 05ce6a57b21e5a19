// The position perft counts from: a FEN's placement and side to move on
// the board, with the FEN's castling rights and en-passant square, so that
// the counts are those of published perft tables.
//
// The board itself never sees rights: a game's set-up treats every king
// and rook as unmoved and opens no en-passant capture, and a king castles
// when it and the rook on its corner have not moved since. The rights are
// therefore put on the board here, after the set-up and without changing
// any of its rules: a king whose side has no right, and a rook on its
// corner whose side has lost the right on that wing, count as moved once;
// the en-passant square is the one the FEN names, as if the double step
// had just been made. Taking moves back restores both.
#pragma once

#include <string>

#include "board/Board.h"

class PerftPosition : public Board {
 public:
  PerftPosition();
  // Releases the board.
  ~PerftPosition();
  PerftPosition(const PerftPosition&) = delete;
  PerftPosition& operator=(const PerftPosition&) = delete;

  // Places the position and returns the FEN as read (its fields joined by
  // single blanks). Throws ToolError ("bad FEN '...': why") for a FEN that
  // usableFen refuses, whose side not to move is in check (the position is
  // no legal one: the mover could take the king), whose castling right
  // lacks its king or rook on their start squares, or whose en-passant
  // square follows no double step of a pawn. Missing castling and
  // en-passant fields give no rights.
  std::string setUpFen(const std::string& fen);

 private:
  // The rights of one colour, from the letters of the castling field.
  void placeCastlingRights(int32_t colour, const std::string& rights);
  // The en-passant square of the field ("-" for none).
  void placeEnPassant(const std::string& field);

  std::string fen;  // as read, for the messages
};
