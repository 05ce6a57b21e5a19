// marrowdale perft FEN DEPTH [divide] [--json]
//
// Prints the number of legal move paths of DEPTH plies from a position,
// counted with the board's own generator and legality test (board/Perft.h:
// every queen promotion is also played as a bishop and a rook promotion).
// With "divide" one line "<from><to>[promotion] <count>" per legal first
// move comes before the total.
//
// The FEN is checked as eval checks it, and its castling rights and
// en-passant square count, so that the figures are those of published
// perft tables (see PerftPosition.h).
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "board/Perft.h"
#include "tool/Options.h"
#include "tool/PerftPosition.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"

namespace {

// Coordinate notation of a move: origin, target, promotion letter.
std::string moveText(const MoveRecord& move) {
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
  bool json = false;
};

void runPerft(const PerftOptions& options) {
  // Position.
  PerftPosition board;
  const std::string fen = board.setUpFen(options.fen);

  // Count.
  std::vector<PerftMove> firstMoves;
  uint64_t total = 0;
  if (options.mode == "divide") {
    firstMoves = perftDivide(board, options.depth);
    for (const PerftMove& first : firstMoves) total += first.count;
  } else {
    total = perft(board, options.depth);
  }

  // Answer.
  if (options.json) {
    Json document = {{"fen", fen}, {"depth", options.depth}, {"nodes", total}};
    if (options.mode == "divide") {
      Json moves = Json::array();
      for (const PerftMove& first : firstMoves)
        moves.push_back(
            {{"move", moveText(first.move)}, {"nodes", first.count}});
      document["moves"] = moves;
    }
    printJson(document);
    return;
  }
  for (const PerftMove& first : firstMoves)
    std::cout << moveText(first.move) << " " << first.count << "\n";
  std::cout << total << "\n";
}

}  // namespace

void addPerftCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "perft", "Count the legal move paths of DEPTH plies from a position");
  auto options = std::make_shared<PerftOptions>();
  command
      ->add_option("FEN", options->fen,
                   "the position; its castling rights and en-passant square "
                   "count")
      ->required();
  // The history holds at most MoveLimit - 2 moves.
  command->add_option("DEPTH", options->depth, "plies")
      ->required()
      ->check(CLI::Range(1, MoveLimit - 2));
  command->add_option("MODE", options->mode, "divide: one line per first move")
      ->check(CLI::IsMember({"divide"}));
  addJsonOption(*command, options->json);
  command->callback([options] { runPerft(*options); });
}
