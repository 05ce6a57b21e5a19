// marrowdale eval FILE FEN [--castled white|black|both] [--svg OUT] [--json]
// marrowdale eval FILE --pgn GAMES --game N --ply K [--svg OUT] [--json]
// marrowdale eval FILE --batch PATH [--castled ...] [--threads N] [--json]
// marrowdale eval FILE --pgn GAMES --all [--threads N] [--json]
//
// The position's type, then per piece (the side to move first, each side
// king first) its square, kind, configuration word with its bits named and
// tree sum in the file's weights; then the side to move's total V, the own
// sums minus the opponent's. --svg also draws the board with what every
// piece adds to V. Every value comes from the evaluator library, as an
// engine that links it gets it.
//
// A FEN cannot say whether a king has castled; --castled says it. --pgn
// takes the position after K plies of game N (counted from 0 in load
// order, as replay counts) exactly as the learner's replay leaves it, with
// each king's castled state; with --all, every position the learner's
// harvest takes from GAMES, one line each. --batch evaluates one FEN per
// line of PATH (standard input for -), reading the first four fields, so
// that EPD lines serve too: one line per position, and for a bad line an
// error line with its number on standard error; the exit status is then 1.
// The bulk forms run on --threads N threads (the machine's hardware
// threads by default), their answers in input order whatever the count.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "board/Piece.h"
#include "eval/BitNames.h"
#include "eval/WorkerPool.h"
#include "learn/BoardPosition.h"
#include "pgn/GameFile.h"
#include "tool/BoardText.h"
#include "tool/BulkEvaluation.h"
#include "tool/GameFiles.h"
#include "tool/Options.h"
#include "tool/Pictures.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

struct EvalOptions {
  std::string file;
  std::string fen;
  std::string castled;  // white, black, both, or empty for neither
  std::string batch;
  std::string pgn;
  int32_t game = -1;
  int32_t ply = -1;
  bool all = false;
  std::string svg;
  bool json = false;
  size_t threads = defaultThreadCount();
};

const char* colourName(int32_t colour) {
  return colour == White ? "white" : "black";
}

std::string hexWord(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", word);
  return text;
}

// The colours whose kings have castled, white first.
std::vector<std::string> castledColours(const marrowdale::Position& position) {
  std::vector<std::string> colours;
  for (const marrowdale::Colour colour : {marrowdale::White, marrowdale::Black})
    if (position.hasCastled(colour)) colours.push_back(colourName(colour));
  return colours;
}

// --- One position ------------------------------------------------------------

void printPiece(const PieceTrace& piece, bool pawnEnding) {
  std::cout << "  " << squareName(piece.square) << ' '
            << padRight(pieceKindNames[piece.kind], 7) << "sum "
            << padRight(formatNumber(piece.sum), 13) << "word "
            << hexWord(piece.word) << " bits " << bitList(piece.word) << ' '
            << patternLabel(piece.kind, piece.word, pawnEnding) << '\n';
}

void printText(const PositionTrace& trace,
               const std::vector<std::string>& castled) {
  const int32_t other = 1 - trace.sideToMove;
  std::cout << "position type " << trace.type << ", "
            << colourName(trace.sideToMove) << " to move";
  if (castled.size() == 2) std::cout << ", both kings castled";
  if (castled.size() == 1) std::cout << ", " << castled[0] << " king castled";
  std::cout << "\nown pieces (" << colourName(trace.sideToMove) << "):\n";
  for (const PieceTrace& piece : trace.pieces)
    if (piece.own) printPiece(piece, trace.pawnEnding());
  std::cout << "opponent pieces (" << colourName(other) << "):\n";
  for (const PieceTrace& piece : trace.pieces)
    if (!piece.own) printPiece(piece, trace.pawnEnding());
  std::cout << "own sum " << formatNumber(trace.ownTotal) << ", opponent sum "
            << formatNumber(trace.opponentTotal) << '\n'
            << "V = " << formatNumber(trace.total) << '\n';
}

Json traceJson(const PositionTrace& trace,
               const std::vector<std::string>& castled) {
  Json pieces = Json::array();
  for (const PieceTrace& piece : trace.pieces)
    pieces.push_back(
        {{"side", piece.own ? "own" : "opponent"},
         {"colour", colourName(piece.colour)},
         {"square", squareName(piece.square)},
         {"kind", pieceKindNames[piece.kind]},
         {"word", piece.word},
         {"bits", bitsOf(piece.word)},
         {"names", bitNamesOf(piece.kind, piece.word, trace.pawnEnding())},
         {"sum", piece.sum}});
  return {{"fen", trace.fen},
          {"type", trace.type},
          {"sideToMove", colourName(trace.sideToMove)},
          {"castled", castled},
          {"pieces", pieces},
          {"ownSum", trace.ownTotal},
          {"opponentSum", trace.opponentTotal},
          {"value", trace.total},
          {"total", trace.total}};
}

// The position after `ply` plies of the game, replayed as the learner
// replays it, with each king's castled state.
marrowdale::Position gamePosition(const EvalOptions& options) {
  GameStore games;
  games.keepText = false;
  loadPgnFile(options.pgn, games);
  GameRecord* game = games.gameAt(options.game);
  if (game == nullptr)
    throw ToolError(options.pgn + " holds " + std::to_string(games.size()) +
                    " games: there is no game " + std::to_string(options.game) +
                    " (they count from 0)");
  BoardSession session;
  Evaluator& board = session.model();
  board.setUp(game->startSquares, game->sideToMove);
  const std::string name = "game " + std::to_string(options.game);
  for (int32_t made = 0; made < options.ply; ++made) {
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    if (!game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion))
      throw ToolError(name + " of " + options.pgn + " ends after " +
                      std::to_string(made) + " plies: there is no ply " +
                      std::to_string(options.ply));
    if (!board.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion))
      throw ToolError(name + " of " + options.pgn + ": the board refuses ply " +
                      std::to_string(made + 1) +
                      " (marrowdale replay says why); the learner takes no "
                      "position of this game");
  }
  return libraryPosition();
}

void evaluateOne(const EvalOptions& options,
                 const marrowdale::Weights& weights) {
  std::string fen;
  marrowdale::Position position = options.pgn.empty()
                                      ? fenPosition(options.fen, fen)
                                      : gamePosition(options);
  if (options.pgn.empty())
    setCastled(position, options.castled);
  else
    fen = placementText(position);
  const PositionTrace trace = tracePosition(weights, position, fen);
  const std::vector<std::string> castled = castledColours(position);
  // The picture is written before anything is printed, so that a failed
  // write leaves neither a file nor half an answer.
  if (!options.svg.empty()) {
    OutputFiles files({options.file});
    files.add(options.svg, positionPicture(trace));
    files.commit();
  }
  if (options.json) {
    Json document = traceJson(trace, castled);
    if (!options.pgn.empty()) {
      document["pgn"] = options.pgn;
      document["game"] = options.game;
      document["ply"] = options.ply;
    }
    printJson(document);
    return;
  }
  if (!options.pgn.empty())
    std::cout << "game " << options.game << " of " << options.pgn << " after "
              << options.ply << " plies: " << fen << '\n';
  printText(trace, castled);
}

// --- In bulk -----------------------------------------------------------------

// The batch's lines: standard input for -, otherwise a regular file, plain
// or packed, read as a stream. Either ends, when a read fails, with the
// answers so far and the cause.
bool evaluateBatchFile(const EvalOptions& options,
                       const marrowdale::Weights& weights) {
  const BulkOptions bulk{options.json, options.threads, options.castled};
  std::ios::sync_with_stdio(false);
  GameFile file;
  std::string name = options.batch;
  if (options.batch == "-") {
    file.openStandardInput();
    name = "standard input";
  } else if (!file.open(options.batch)) {
    throw ToolError(options.batch + ": " + openFaultText(file.openFault()));
  }
  const bool allEvaluated = evaluateBatch(file, weights, bulk);
  if (!file.fault().empty()) throw ToolError(name + ": " + file.fault());
  return allEvaluated;
}

void evaluateAll(const EvalOptions& options,
                 const marrowdale::Weights& weights) {
  GameStore games;
  games.keepText = false;
  loadPgnFile(options.pgn, games);
  std::ios::sync_with_stdio(false);
  evaluateHarvest(games, weights,
                  BulkOptions{options.json, options.threads, std::string()});
}

// Which of FEN, --pgn and --batch names the positions, and what goes with
// each.
void checkCombination(const EvalOptions& options) {
  const int32_t sources =
      !options.fen.empty() + !options.pgn.empty() + !options.batch.empty();
  if (sources != 1)
    throw ToolError(
        "eval takes one of a FEN, --pgn GAMES --game N --ply K, and --batch "
        "PATH");
  if (options.all && options.pgn.empty())
    throw ToolError("--all evaluates the harvested positions of --pgn GAMES");
  if (options.all && (options.game >= 0 || options.ply >= 0))
    throw ToolError("--all takes every position; --game and --ply choose one");
  if (!options.pgn.empty() && !options.all &&
      (options.game < 0 || options.ply < 0))
    throw ToolError("--pgn needs --game N and --ply K, or --all");
  if (options.pgn.empty() && (options.game >= 0 || options.ply >= 0))
    throw ToolError("--game and --ply choose a position of --pgn GAMES");
  if (!options.pgn.empty() && !options.castled.empty())
    throw ToolError("--castled: the game tells whether a king has castled");
  if ((!options.batch.empty() || options.all) && !options.svg.empty())
    throw ToolError("--svg draws one position, not a batch");
}

void evaluate(const EvalOptions& options, int& status) {
  checkCombination(options);
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  const marrowdale::Weights weights = engineWeights(table);
  if (options.all) {
    evaluateAll(options, weights);
    return;
  }
  if (options.batch.empty()) {
    evaluateOne(options, weights);
    return;
  }
  if (!evaluateBatchFile(options, weights)) status = 1;
}

}  // namespace

void addEvalCommand(CLI::App& tool, int& status) {
  CLI::App* command = tool.add_subcommand(
      "eval", "Evaluate a position piece by piece with a weight file");
  auto options = std::make_shared<EvalOptions>();
  addWeightFileOption(*command, options->file);
  command->add_option("FEN", options->fen, "the position");
  command
      ->add_option("--castled", options->castled,
                   "kings that have castled, which a FEN cannot say: white, "
                   "black or both")
      ->check(CLI::IsMember({"white", "black", "both"}));
  command->add_option("--pgn", options->pgn,
                      "a PGN file whose game --game N after --ply K plies "
                      "is evaluated as the learner saw it");
  command
      ->add_option("--game", options->game,
                   "the game of --pgn, counted from 0 in file order")
      ->check(CLI::NonNegativeNumber);
  command
      ->add_option("--ply", options->ply,
                   "plies played in the game of --pgn (0: its start)")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--batch", options->batch,
                      "evaluate one FEN or EPD line after another from a "
                      "file, or from standard input for -");
  command->add_flag("--all", options->all,
                    "with --pgn: every position the learner's harvest takes "
                    "from GAMES, one line each");
  addThreadsOption(*command, options->threads,
                   "the threads --batch and --all evaluate on (default: the "
                   "machine's hardware threads); every count gives the same "
                   "answers in input order");
  command->add_option("--svg", options->svg,
                      "also draw the board with every piece's contribution");
  addJsonOption(*command, options->json);
  command->callback([options, &status] { evaluate(*options, status); });
}
