// perft FEN DEPTH [divide]
//
// Prints the number of legal move paths of DEPTH plies from a position,
// counted with the board's own generator and legality test (board/Perft.h:
// every queen promotion is also played as a bishop and a rook promotion).
// With "divide" one line "<from><to>[promotion] <count>" per legal first
// move comes before the total.
//
// The board takes only the placement and the side to move from the FEN:
// every king and rook counts as unmoved and no en-passant capture is open
// at the start.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "board/Board.h"
#include "board/Perft.h"
#include "board/Piece.h"
#include "pgn/GameRecord.h"

class PerftBoard : public Board {
 public:
  // Places the FEN's position on the board; false when it is not usable.
  bool setUpFen(const std::string& fen);
  // A position in which the side not to move is in check cannot be
  // played from: the replay refuses every move there.
  bool opponentInCheck() { return isAttacked(kingOf[1 - sideToMove]); }
};

bool PerftBoard::setUpFen(const std::string& fen) {
  GameRecord record;
  if (!record.parseFen("FEN \"" + fen + "\"")) return false;
  // No piece exists before the first set-up.
  for (Piece*& piece : pieceById) piece = nullptr;
  setUp(record.startSquares, record.sideToMove);
  return true;
}

// Coordinate notation of a move: origin, target, promotion letter.
static std::string moveText(const MoveRecord& move) {
  std::string text;
  for (int32_t square : {move.from, move.to}) {
    text += static_cast<char>('a' + (square & 7));
    text += static_cast<char>('1' + (square >> 3));
  }
  static constexpr char promotionLetters[] = "qnbr";
  if (move.moveKind >= PromoteQueen && move.moveKind <= PromoteRook)
    text += promotionLetters[move.moveKind - PromoteQueen];
  return text;
}

static int usage() {
  std::cerr << "usage: perft FEN DEPTH [divide]\n"
               "  e.g. perft \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR "
               "w KQkq - 0 1\" 3\n";
  return 2;
}

int main(int argc, char** argv) {
  // Arguments. The history holds at most MoveLimit - 2 moves.
  if (argc < 3 || argc > 4) return usage();
  bool divide = argc == 4;
  if (divide && std::string(argv[3]) != "divide") return usage();
  char* end = nullptr;
  long depth = std::strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || depth < 1 || depth > MoveLimit - 2)
    return usage();

  // Position.
  PerftBoard board;
  if (!board.setUpFen(argv[1])) {
    std::cerr << "perft: the FEN does not give one king of each colour and "
                 "a sound set-up\n";
    board.releaseBoard();
    return 2;
  }

  // Count.
  uint64_t total = 0;
  if (!board.opponentInCheck() && divide) {
    for (const PerftMove& first :
         perftDivide(board, static_cast<int32_t>(depth))) {
      std::cout << moveText(first.move) << " " << first.count << "\n";
      total += first.count;
    }
  } else if (!board.opponentInCheck()) {
    total = perft(board, static_cast<int32_t>(depth));
  }
  std::cout << total << "\n";
  board.releaseBoard();
  return 0;
}
