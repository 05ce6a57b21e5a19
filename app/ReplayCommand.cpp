// marrowdale replay FILE...
//
// Loads the files with the game store and replays every game on the board
// the way the learner does, including the games without a result, which
// the learner skips. For each game it prints
//
//   game <index> result <code>
//   start <placement> <w|b>           the position after the set-up
//   <placement> <w|b>                 one line after every move made
//   stopped at token <n> '<token>': <reason>
//
// where <placement> is the piece-placement field of a FEN, <n> counts the
// game's movetext tokens from 0, and the last line appears only when the
// replay ends before the movetext does. The reasons: "move limit", "side
// not to move in check", "no such move", "move leaves its king attacked",
// "token not decodable". A game that stops on a refused move gives the
// learner no samples; a token that cannot be decoded only ends its moves.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/BoardText.h"
#include "app/Tool.h"
#include "board/Board.h"
#include "board/Piece.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"

// The six values of one decoded move, in the order tryMove takes them.
struct MoveDescription {
  int32_t fromRank;
  int32_t fromFile;
  int32_t toRank;
  int32_t toFile;
  int32_t pieceKind;
  int32_t promotion;
};

class Replayer : public Board {
 public:
  Replayer();
  // Replays one game and prints its lines.
  void replay(GameRecord& game, int32_t index);

 private:
  // The FEN piece placement of the board and the side to move.
  std::string positionText();
  // Why tryMove refused the description, as far as the board tells.
  const char* refusalReason(const MoveDescription& move);
};

Replayer::Replayer() {
  // No piece exists before the first set-up.
  for (Piece*& piece : pieceById) piece = nullptr;
}

std::string Replayer::positionText() {
  return placementField() + (sideToMove == White ? " w" : " b");
}

const char* Replayer::refusalReason(const MoveDescription& move) {
  if (currentMove.status == StatusHistoryFull) return "move limit";
  if (currentMove.status == StatusOpponentInCheck)
    return "side not to move in check";
  if (findMove(move.fromRank, move.fromFile, move.toRank, move.toFile,
               move.pieceKind, move.promotion) == nullptr)
    return "no such move";
  return "move leaves its king attacked";
}

// True for a token that nextMove takes as a move (rather than passing it
// over as a number, comment, glyph or result).
static bool isMoveToken(std::string_view token) {
  if (token.empty()) return false;
  char first = token[0];
  return (first >= 'a' && first <= 'h') ||
         std::string("OPNBRQK").find(first) != std::string::npos;
}

static void printStop(const GameRecord& game, int32_t tokenIndex,
                      const char* reason) {
  std::cout << "stopped at token " << tokenIndex << " '"
            << game.tokens[tokenIndex] << "': " << reason << "\n";
}

void Replayer::replay(GameRecord& game, int32_t index) {
  // Set-up.
  std::cout << "game " << index << " result " << game.gameResult() << "\n";
  setUp(game.startSquares, game.sideToMove);
  std::cout << "start " << positionText() << "\n";

  // Moves, until the movetext ends or the board refuses one.
  while (true) {
    MoveDescription move{};
    int32_t cursorBefore = game.cursor;
    if (!game.nextMove(move.fromRank, move.fromFile, move.toRank, move.toFile,
                       move.pieceKind, move.promotion)) {
      int32_t last = game.cursor - 1;
      if (game.cursor > cursorBefore && isMoveToken(game.tokens[last]))
        printStop(game, last, "token not decodable");
      return;
    }
    currentMove.status = 0;
    if (!tryMove(move.fromRank, move.fromFile, move.toRank, move.toFile,
                 move.pieceKind, move.promotion)) {
      printStop(game, game.cursor - 1, refusalReason(move));
      return;
    }
    std::cout << positionText() << "\n";
  }
}

// Exit status 1 when a file could not be opened; the others are replayed.
static int replayFiles(const std::vector<std::string>& files) {
  // Loading, in the order the files are named.
  GameStore games;
  int status = 0;
  for (const std::string& file : files) {
    if (!games.load(file)) {
      std::cerr << "replay: cannot open " << file << "\n";
      status = 1;
    }
  }

  // Replay, in load order.
  Replayer replayer;
  for (int32_t index = 0; GameRecord* game = games.gameAt(index); ++index)
    replayer.replay(*game, index);
  replayer.releaseBoard();
  return status;
}

void addReplayCommand(CLI::App& tool, int& status) {
  CLI::App* command = tool.add_subcommand(
      "replay", "Replay every game of the files the way the learner does");
  auto files = std::make_shared<std::vector<std::string>>();
  command->add_option("FILE", *files, "PGN files")->required();
  command->callback([files, &status] {
    std::ios::sync_with_stdio(false);
    status = replayFiles(*files);
  });
}
