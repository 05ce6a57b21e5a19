// marrowdale plot FILE --type T --out DIR [--json]
//
// Pictures of one position type's weights, as SVG files in DIR (created
// when missing), two per piece kind:
//   typeT-KIND-squares.svg  a board heat map of the learned value of a
//                           lone white piece of the kind on each square;
//   typeT-KIND-top20.svg    a bar chart of the 20 nodes of the kind's tree
//                           with the largest absolute weight.
// The value of a square is the sum of the weights of the nodes whose
// pattern holds only bits that the piece takes from that square alone
// (squareBitsOf: region, centre distance, king edge distance, pawn file
// and rank, and a knight's or bishop's half of the board and edge file).
// All files are written whole, or none.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ModelDefinitions.h"
#include "eval/BitNames.h"
#include "learn/BoardPosition.h"
#include "tool/Options.h"
#include "tool/Pictures.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

constexpr size_t barCount = 20;

struct PlotOptions {
  std::string file;
  int32_t type = 0;
  std::string out;
  bool json = false;
};

// The heat map's values; none on the first and last ranks for a pawn. A
// square's value is the tree sum, through the evaluator library, of the
// word that holds the square's bits alone: the nodes whose pattern holds
// only those bits are the nodes that apply to it.
SquareValues squareValues(const marrowdale::Weights& weights, int32_t type,
                          PieceKind kind) {
  SquareValues values;
  for (int32_t square = 0; square < 64; ++square) {
    const uint32_t bits = marrowdale::model::squareBitsOf(kind, White, square);
    if (bits == 0) continue;
    values[square] =
        weights.treeSum(type, static_cast<marrowdale::Kind>(kind), bits);
  }
  return values;
}

// The nodes with the largest absolute weights, the largest first.
std::vector<const WeightNode*> largestNodes(const PatternTree& tree) {
  std::vector<const WeightNode*> nodes;
  for (const WeightNode& node : tree) nodes.push_back(&node);
  nodes = largestWeightsFirst(std::move(nodes));
  if (nodes.size() > barCount) nodes.resize(barCount);
  return nodes;
}

std::string picturePath(const PlotOptions& options, PieceKind kind,
                        const char* what) {
  return options.out + "/type" + std::to_string(options.type) + "-" +
         pieceKindNames[kind] + "-" + what + ".svg";
}

Json kindJson(PieceKind kind, const SquareValues& values,
              const std::vector<const WeightNode*>& nodes, bool pawnEnding) {
  Json squares = Json::array();
  for (const auto& value : values)
    squares.push_back(value && std::isfinite(*value) ? Json(*value)
                                                     : Json(nullptr));
  Json top = Json::array();
  for (const WeightNode* node : nodes) {
    Json entry = {{"pattern", bitsOf(node->pattern)},
                  {"names", bitNamesOf(kind, node->pattern, pawnEnding)}};
    addWeight(entry, node->weight);
    top.push_back(entry);
  }
  return {{"kind", pieceKindNames[kind]}, {"squares", squares}, {"top", top}};
}

void plot(const PlotOptions& options) {
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  requireFolder(options.out);
  const bool pawnEnding = isPawnEndingType(options.type);
  const std::string type = "type " + std::to_string(options.type) + " ";
  const marrowdale::Weights weights = engineWeights(table);
  OutputFiles files({options.file});
  Json kinds = Json::array();
  for (PieceKind kind = PawnKind; kind <= KingKind; ++kind) {
    const PatternTree& tree = table.trees[options.type][kind];
    const std::string name = pieceKindNames[kind];
    const SquareValues values = squareValues(weights, options.type, kind);
    files.add(picturePath(options, kind, "squares"),
              heatMapPicture(
                  type + name + ": a lone white " + name + " on each square",
                  values));
    const std::vector<const WeightNode*> nodes = largestNodes(tree);
    std::vector<Bar> bars;
    for (const WeightNode* node : nodes)
      bars.push_back(
          Bar{patternLabel(kind, node->pattern, pawnEnding), node->weight});
    files.add(picturePath(options, kind, "top20"),
              barChartPicture(type + name + ": the largest weights", bars));
    kinds.push_back(kindJson(kind, values, nodes, pawnEnding));
  }
  files.commit();
  if (options.json) {
    printJson({{"file", options.file},
               {"type", options.type},
               {"files", files.paths()},
               {"kinds", kinds}});
    return;
  }
  for (const std::string& path : files.paths()) std::cout << path << '\n';
}

}  // namespace

void addPlotCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "plot", "Draw one position type's weights as SVG pictures");
  auto options = std::make_shared<PlotOptions>();
  addWeightFileOption(*command, options->file);
  addTypeOption(*command, options->type)->required();
  command->add_option("--out", options->out, "the folder for the pictures")
      ->required();
  addJsonOption(*command, options->json);
  command->callback([options] { plot(*options); });
}
