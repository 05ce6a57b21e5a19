// marrowdale perft FEN DEPTH [divide]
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
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "app/Tool.h"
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
  if (isPromotion(move.moveKind))
    text += promotionLetters[move.moveKind - PromoteQueen];
  return text;
}

struct PerftOptions {
  std::string fen;
  int32_t depth = 0;
  std::string mode;  // "divide" or empty
};

static void runPerft(const PerftOptions& options) {
  // Position.
  PerftBoard board;
  if (!board.setUpFen(options.fen)) {
    board.releaseBoard();
    throw ToolError(
        "perft: the FEN does not give one king of each colour and a sound "
        "set-up");
  }

  // Count.
  uint64_t total = 0;
  if (!board.opponentInCheck() && options.mode == "divide") {
    for (const PerftMove& first : perftDivide(board, options.depth)) {
      std::cout << moveText(first.move) << " " << first.count << "\n";
      total += first.count;
    }
  } else if (!board.opponentInCheck()) {
    total = perft(board, options.depth);
  }
  std::cout << total << "\n";
  board.releaseBoard();
}

void addPerftCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "perft", "Count the legal move paths of DEPTH plies from a position");
  auto options = std::make_shared<PerftOptions>();
  command->add_option("FEN", options->fen, "the position")->required();
  // The history holds at most MoveLimit - 2 moves.
  command->add_option("DEPTH", options->depth, "plies")
      ->required()
      ->check(CLI::Range(1, MoveLimit - 2));
  command->add_option("MODE", options->mode, "divide: one line per first move")
      ->check(CLI::IsMember({"divide"}));
  command->callback([options] { runPerft(*options); });
}
