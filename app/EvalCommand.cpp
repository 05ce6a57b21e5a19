// marrowdale eval FILE FEN [--svg OUT] [--json]
//
// The position's type, then per piece (the side to move first, each side
// king first) its square, kind, configuration word with its bits named and
// tree sum in the file's weights; then the side to move's total V, the own
// sums minus the opponent's. --svg also draws the board with what every
// piece adds to V.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/Options.h"
#include "app/Pictures.h"
#include "app/PositionTrace.h"
#include "app/Tool.h"
#include "app/ToolFiles.h"
#include "app/ToolOutput.h"
#include "app/WeightFile.h"
#include "eval/BitNames.h"

namespace {

struct EvalOptions {
  std::string file;
  std::string fen;
  std::string svg;
  bool json = false;
};

const char* colourName(int32_t colour) {
  return colour == White ? "white" : "black";
}

std::string hexWord(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", word);
  return text;
}

void printPiece(const PieceTrace& piece, bool pawnEnding) {
  std::cout << "  " << squareName(piece.square) << ' '
            << padRight(pieceKindNames[piece.kind], 7) << "sum "
            << padRight(formatNumber(piece.sum), 13) << "word "
            << hexWord(piece.word) << " bits " << bitList(piece.word) << ' '
            << patternLabel(piece.kind, piece.word, pawnEnding) << '\n';
}

void printText(const PositionTrace& trace) {
  const int32_t other = 1 - trace.sideToMove;
  std::cout << "position type " << trace.type << ", "
            << colourName(trace.sideToMove) << " to move\n";
  std::cout << "own pieces (" << colourName(trace.sideToMove) << "):\n";
  for (const PieceTrace& piece : trace.pieces)
    if (piece.own) printPiece(piece, trace.pawnEnding());
  std::cout << "opponent pieces (" << colourName(other) << "):\n";
  for (const PieceTrace& piece : trace.pieces)
    if (!piece.own) printPiece(piece, trace.pawnEnding());
  std::cout << "own sum " << formatNumber(trace.ownTotal) << ", opponent sum "
            << formatNumber(trace.opponentTotal) << '\n'
            << "V = " << formatNumber(trace.total) << '\n';
}

Json traceJson(const PositionTrace& trace) {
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
          {"pieces", pieces},
          {"ownSum", trace.ownTotal},
          {"opponentSum", trace.opponentTotal},
          {"total", trace.total}};
}

void evaluatePosition(const EvalOptions& options) {
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  BoardSession board;
  const PositionTrace trace = tracePosition(board.model(), table, options.fen);
  // The picture is written before anything is printed, so that a failed
  // write leaves neither a file nor half an answer.
  if (!options.svg.empty()) {
    OutputFiles files({options.file});
    files.add(options.svg, positionPicture(trace));
    files.commit();
  }
  if (options.json)
    printJson(traceJson(trace));
  else
    printText(trace);
}

}  // namespace

void addEvalCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "eval", "Evaluate a position piece by piece with a weight file");
  auto options = std::make_shared<EvalOptions>();
  addWeightFileOption(*command, options->file);
  command->add_option("FEN", options->fen, "the position")->required();
  command->add_option("--svg", options->svg,
                      "also draw the board with every piece's contribution");
  addJsonOption(*command, options->json);
  command->callback([options] { evaluatePosition(*options); });
}
