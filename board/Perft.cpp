// Perft over the board's own generator and legality test.
#include "board/Perft.h"

#include "board/Piece.h"

namespace {

// Every pseudo-legal move of the side to move, promotions expanded to
// all four pieces.
int32_t generateAll(MoveRecord* out) {
  MoveRecord buffer[2 * MoveBufferCapacity];
  MoveList list = {buffer, 0};
  Board::currentMoveList = &list;
  forEachPiece(Board::sideToMove, [](Piece& piece) { piece.generateMoves(); });
  Board::currentMoveList = nullptr;  // the buffer goes out of scope
  int32_t count = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    out[count++] = buffer[i];
    if (buffer[i].moveKind == PromoteQueen) {
      out[count] = buffer[i];
      out[count++].moveKind = PromoteBishop;
      out[count] = buffer[i];
      out[count++].moveKind = PromoteRook;
    }
  }
  return count;
}

// Makes the move; false (and unmade) when it leaves the mover's king
// attacked.
bool makeLegal(Board& board, const MoveRecord& move) {
  Board::currentMove = move;
  return board.makeIfLegal();
}

}  // namespace

uint64_t perft(Board& board, int32_t depth) {
  if (depth <= 0) return 1;
  MoveRecord moves[3 * MoveBufferCapacity];
  const int32_t count = generateAll(moves);
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!makeLegal(board, moves[i])) continue;
    total += perft(board, depth - 1);
    board.unmakeMove();
  }
  return total;
}

std::vector<PerftMove> perftDivide(Board& board, int32_t depth) {
  std::vector<PerftMove> result;
  if (depth <= 0) return result;
  MoveRecord moves[3 * MoveBufferCapacity];
  const int32_t count = generateAll(moves);
  for (int32_t i = 0; i < count; ++i) {
    if (!makeLegal(board, moves[i])) continue;
    result.push_back({moves[i], perft(board, depth - 1)});
    board.unmakeMove();
  }
  return result;
}
