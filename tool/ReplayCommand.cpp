// marrowdale replay FILE... [--moves learner|legal] [--json]
//
// Loads the files with the game store and replays every game on the board
// the way the learner does, including the games without a result, which
// the learner skips; with --moves legal, by the rules of chess, as
// `marrowdale learn --moves legal` does. For each game it prints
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
// A move that the learner's rule refuses because the first piece of the
// kind that fits it is pinned, while another may make it by the rules of
// chess, adds both squares: "move leaves its king attacked; by the rules
// of chess the knight on b1 makes it, the learner's rule takes the pinned
// knight on e2".
//
// With --json each game is one JSON object on a line of its own (JSON
// Lines), so that a file of any size streams: its index, result, start
// position, the positions after its moves, and where and why it stopped
// (null when it did not).
//
// Every file is read before any game is replayed: a file that cannot be
// read or holds no games is bad input, and nothing is printed.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/Board.h"
#include "board/Piece.h"
#include "eval/BitNames.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"
#include "tool/BoardText.h"
#include "tool/GameFiles.h"
#include "tool/Options.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"

// The six values of one decoded move, in the order tryMove takes them.
struct MoveDescription {
  int32_t fromRank;
  int32_t fromFile;
  int32_t toRank;
  int32_t toFile;
  int32_t pieceKind;
  int32_t promotion;
};

// Where and why a replay ended before the movetext did.
struct ReplayStop {
  int32_t token;  // the movetext token, counted from 0
  std::string text;
  const char* reason;
  // A move refused because the piece that the learner's rule takes is
  // pinned while another of the kind may make it: their squares.
  int32_t pinnedFrom = NoSquare;
  int32_t legalFrom = NoSquare;
  int32_t pieceKind = 0;
};

// What the replay of one game shows.
struct GameReplay {
  int32_t index = 0;
  int32_t result = Undecided;
  std::string start;                   // the position after the set-up
  std::vector<std::string> positions;  // after every move made
  std::optional<ReplayStop> stop;
};

class Replayer : public Board {
 public:
  explicit Replayer(MoveRule rule);
  // Replays one game.
  GameReplay replay(GameRecord& game, int32_t index);

 private:
  // The FEN piece placement of the board and the side to move.
  std::string positionText();
  bool take(const MoveDescription& move);
  // Why tryMove refused the description, as far as the board tells.
  const char* refusalReason(const MoveDescription& move);
  // For a move the learner's rule refuses: whether another piece of the
  // kind may make it by the rules of chess, and both squares. The board
  // is left as it was.
  void findLegalNamesake(const MoveDescription& move, ReplayStop& stop);

  MoveRule rule;
};

Replayer::Replayer(MoveRule rule) : rule(rule) {
  // No piece exists before the first set-up.
  for (Piece*& piece : pieceById) piece = nullptr;
}

bool Replayer::take(const MoveDescription& move) {
  return tryMoveBy(rule, move.fromRank, move.fromFile, move.toRank, move.toFile,
                   move.pieceKind, move.promotion);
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

void Replayer::findLegalNamesake(const MoveDescription& move,
                                 ReplayStop& stop) {
  const MoveRecord* first =
      findMove(move.fromRank, move.fromFile, move.toRank, move.toFile,
               move.pieceKind, move.promotion);
  if (first == nullptr) return;
  const int32_t pinned = first->from;
  if (!tryLegalMove(move.fromRank, move.fromFile, move.toRank, move.toFile,
                    move.pieceKind, move.promotion))
    return;
  stop.pinnedFrom = pinned;
  stop.legalFrom = history->entries[history->count - 1].from;
  stop.pieceKind = move.pieceKind;
  unmakeMove();
}

// True for a token that nextMove takes as a move (rather than passing it
// over as a number, comment, glyph or result).
static bool isMoveToken(std::string_view token) {
  if (token.empty()) return false;
  char first = token[0];
  return (first >= 'a' && first <= 'h') ||
         std::string("OPNBRQK").find(first) != std::string::npos;
}

static ReplayStop stopAt(const GameRecord& game, int32_t tokenIndex,
                         const char* reason) {
  return ReplayStop{tokenIndex, std::string(game.tokens[tokenIndex]), reason};
}

GameReplay Replayer::replay(GameRecord& game, int32_t index) {
  // Set-up.
  GameReplay replayed;
  replayed.index = index;
  replayed.result = game.gameResult();
  setUp(game.startSquares, game.sideToMove);
  replayed.start = positionText();

  // Moves, until the movetext ends or the board refuses one.
  while (true) {
    MoveDescription move{};
    int32_t cursorBefore = game.cursor;
    if (!game.nextMove(move.fromRank, move.fromFile, move.toRank, move.toFile,
                       move.pieceKind, move.promotion)) {
      int32_t last = game.cursor - 1;
      if (game.cursor > cursorBefore && isMoveToken(game.tokens[last]))
        replayed.stop = stopAt(game, last, "token not decodable");
      return replayed;
    }
    currentMove.status = 0;
    if (!take(move)) {
      replayed.stop = stopAt(game, game.cursor - 1, refusalReason(move));
      if (rule == MoveRule::learner && currentMove.status == 0)
        findLegalNamesake(move, *replayed.stop);
      return replayed;
    }
    replayed.positions.push_back(positionText());
  }
}

// What the rules of chess say of a move the learner's rule refused.
static std::string namesakeText(const ReplayStop& stop) {
  const std::string kind = pieceKindNames[stop.pieceKind];
  return "; by the rules of chess the " + kind + " on " +
         squareName(stop.legalFrom) + " makes it, the learner's rule takes " +
         "the pinned " + kind + " on " + squareName(stop.pinnedFrom);
}

static void printText(const GameReplay& game) {
  std::cout << "game " << game.index << " result " << game.result << "\n"
            << "start " << game.start << "\n";
  for (const std::string& position : game.positions)
    std::cout << position << "\n";
  if (game.stop) {
    std::cout << "stopped at token " << game.stop->token << " '"
              << game.stop->text << "': " << game.stop->reason;
    if (game.stop->legalFrom != NoSquare) std::cout << namesakeText(*game.stop);
    std::cout << "\n";
  }
}

// One line of JSON Lines.
static void printJsonLine(const GameReplay& game) {
  Json stop = nullptr;
  if (game.stop) {
    auto square = [](int32_t at) {
      return at == NoSquare ? Json() : Json(squareName(at));
    };
    stop = {{"token", game.stop->token},
            {"text", game.stop->text},
            {"reason", game.stop->reason},
            {"pinnedFrom", square(game.stop->pinnedFrom)},
            {"legalFrom", square(game.stop->legalFrom)}};
  }
  const Json line = {{"game", game.index},
                     {"result", game.result},
                     {"start", game.start},
                     {"positions", game.positions},
                     {"stopped", stop}};
  // A token is the file's own bytes, which need not be UTF-8.
  std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace)
            << "\n";
}

struct ReplayOptions {
  std::vector<std::string> files;
  MoveRule moves = MoveRule::learner;
  bool json = false;
};

static void replayFiles(const ReplayOptions& options) {
  // Loading, in the order the files are named; all before any output.
  GameStore games;
  for (const std::string& file : options.files)
    loadPgnFile(file, games, PgnGames::any);

  // Replay, in load order, until the output cannot take more.
  Replayer replayer(options.moves);
  for (int32_t index = 0; GameRecord* game = games.gameAt(index); ++index) {
    const GameReplay replayed = replayer.replay(*game, index);
    if (options.json)
      printJsonLine(replayed);
    else
      printText(replayed);
    if (!std::cout) break;
  }
  replayer.releaseBoard();
}

void addReplayCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "replay", "Replay every game of the files the way the learner does");
  auto options = std::make_shared<ReplayOptions>();
  command->add_option("FILE", options->files, "PGN files")->required();
  const std::map<std::string, MoveRule> rules = {{"learner", MoveRule::learner},
                                                 {"legal", MoveRule::legal}};
  command
      ->add_option("--moves", options->moves,
                   "learner (the learner's rule, the default) or legal (the "
                   "rules of chess, as learn --moves legal replays)")
      ->transform(CLI::CheckedTransformer(rules, CLI::ignore_case));
  addJsonOption(*command, options->json)
      ->description("print one JSON object per game and line (JSON Lines)");
  command->callback([options] {
    std::ios::sync_with_stdio(false);
    replayFiles(*options);
  });
}
