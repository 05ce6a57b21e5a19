// Shared set-up for tests that need the process-wide board.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Board.h"
#include "board/Piece.h"
#include "pgn/GameRecord.h"

// The pieces of a side in list order, king first.
inline std::vector<Piece*> piecesOf(int32_t colour) {
  std::vector<Piece*> pieces;
  forEachPiece(colour, [&](Piece& piece) { pieces.push_back(&piece); });
  return pieces;
}

// Owns a board-derived object for the life of a test, and places
// positions on it from FEN text.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = new Board();
    for (Piece*& piece : Board::pieceById) piece = nullptr;
  }
  void TearDown() override {
    board->releaseBoard();
    delete board;
  }

  // Places a position; only the placement and the side to move count.
  void setUpFen(const std::string& fen) {
    GameRecord record;
    ASSERT_TRUE(record.parseFen("FEN \"" + fen + "\"")) << fen;
    board->setUp(record.startSquares, record.sideToMove);
  }

  static int32_t square(const char* name) {
    return (name[1] - '1') * 8 + (name[0] - 'a');
  }
  static Piece* at(const char* name) { return Board::squares[square(name)]; }

  Board* board = nullptr;
};
