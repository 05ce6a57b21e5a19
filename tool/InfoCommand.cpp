// marrowdale info FILE [--json]
//
// Whether the weight file is whole (as check tells it), then the number of
// nodes of every position type and piece kind, the range of the weights,
// and the V of a pawn by which the reference search and `marrowdale
// match` turn the table's values into centipawns (search/CentipawnScale.h);
// a table the evaluator refuses has none. A file the utility's loader
// refuses is bad input; one it takes only in part (cut off between two
// items) is shown with its fault.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "eval/BitNames.h"
#include "learn/BoardPosition.h"
#include "search/CentipawnScale.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

// The table's centipawn scale, or none when the evaluator refuses the
// table (a tree deeper than it walks, which the utility's loader still
// takes); `refused` then says why.
std::optional<marrowdale::CentipawnScale> tableScale(const WeightTable& table,
                                                     std::string& refused) {
  try {
    return marrowdale::centipawnScale(engineWeights(table));
  } catch (const ToolError& error) {
    refused = error.what();
    return std::nullopt;
  }
}

struct InfoOptions {
  std::string file;
  bool json = false;
};

// The smallest and largest finite weights, and how many are not finite.
struct WeightRange {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  size_t finite = 0;
  size_t nonFinite = 0;
};

WeightRange weightRange(const WeightTable& table) {
  WeightRange range;
  for (const auto& row : table.trees)
    for (const PatternTree& tree : row)
      for (const WeightNode& node : tree) {
        if (!std::isfinite(node.weight)) {
          ++range.nonFinite;
          continue;
        }
        ++range.finite;
        range.low = std::min(range.low, static_cast<double>(node.weight));
        range.high = std::max(range.high, static_cast<double>(node.weight));
      }
  return range;
}

size_t rowNodes(const WeightTable& table, int32_t type) {
  size_t nodes = 0;
  for (const PatternTree& tree : table.trees[type]) nodes += tree.size();
  return nodes;
}

void printCountTable(const WeightTable& table) {
  std::cout << "nodes per type and kind:\n" << padLeft("type", 5);
  for (const char* kind : pieceKindNames) std::cout << padLeft(kind, 8);
  std::cout << padLeft("total", 9) << '\n';
  size_t kindTotals[PieceKindCount] = {};
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    std::cout << padLeft(std::to_string(type), 5);
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const size_t nodes = table.trees[type][kind].size();
      kindTotals[kind] += nodes;
      std::cout << padLeft(std::to_string(nodes), 8);
    }
    std::cout << padLeft(std::to_string(rowNodes(table, type)), 9) << '\n';
  }
  std::cout << padLeft("all", 5);
  for (size_t total : kindTotals)
    std::cout << padLeft(std::to_string(total), 8);
  std::cout << padLeft(std::to_string(table.nodeCount()), 9) << '\n';
}

void printText(const std::string& file, const WeightFileState& state,
               const WeightTable& table) {
  std::cout << "file " << file << ": " << state.bytes << " bytes, "
            << table.nodeCount() << " nodes\n";
  std::cout << "whole: "
            << (state.whole() ? "yes" : "no (" + state.fault() + ")") << '\n';
  printCountTable(table);
  const WeightRange range = weightRange(table);
  if (range.finite == 0) {
    std::cout << "weights: none\n";
  } else {
    std::cout << "weights: from " << formatNumber(range.low) << " to "
              << formatNumber(range.high) << '\n';
  }
  if (range.nonFinite > 0)
    std::cout << "weights that are no finite number: " << range.nonFinite
              << '\n';
  std::string refused;
  const std::optional<marrowdale::CentipawnScale> found =
      tableScale(table, refused);
  if (!found) {
    std::cout << "centipawn scale: none (" << refused << ")\n";
    return;
  }
  const marrowdale::CentipawnScale& scale = *found;
  std::cout << "centipawn scale: " << formatNumber(scale.valuePerPawn)
            << " V a pawn";
  if (scale.fallback)
    std::cout << " (the table's own slope, " << formatNumber(scale.slope)
              << ", is not above " << marrowdale::minimumValuePerPawn << ")";
  else
    std::cout << ", from " << scale.positions << " positions";
  std::cout << '\n';
}

Json infoJson(const std::string& file, const WeightFileState& state,
              const WeightTable& table) {
  Json types = Json::array();
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    Json kinds = Json::object();
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      kinds[pieceKindNames[kind]] = table.trees[type][kind].size();
    types.push_back(
        {{"type", type}, {"nodes", kinds}, {"total", rowNodes(table, type)}});
  }
  const WeightRange range = weightRange(table);
  Json weights = {
      {"min", nullptr}, {"max", nullptr}, {"nonFinite", range.nonFinite}};
  if (range.finite > 0) {
    weights["min"] = range.low;
    weights["max"] = range.high;
  }
  std::string refused;
  const std::optional<marrowdale::CentipawnScale> scale =
      tableScale(table, refused);
  const Json centipawns =
      !scale ? Json(nullptr)
             : Json{{"valuePerPawn", scale->valuePerPawn},
                    {"slope", std::isfinite(scale->slope) ? Json(scale->slope)
                                                          : Json(nullptr)},
                    {"fallback", scale->fallback},
                    {"positions", scale->positions}};
  return {{"file", file},
          {"bytes", state.bytes},
          {"nodes", table.nodeCount()},
          {"whole", state.whole()},
          {"fault", state.whole() ? Json(nullptr) : Json(state.fault())},
          {"types", types},
          {"weights", weights},
          {"centipawnScale", centipawns}};
}

void showInfo(const InfoOptions& options) {
  WeightTable table;
  const WeightFileState state = readWeightFile(options.file, table);
  requireLoaded(options.file, state);
  if (options.json)
    printJson(infoJson(options.file, state, table));
  else
    printText(options.file, state, table);
}

}  // namespace

void addInfoCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "info", "Whether a weight file is whole, its nodes and weight range");
  auto options = std::make_shared<InfoOptions>();
  addWeightFileOption(*command, options->file);
  addJsonOption(*command, options->json);
  command->callback([options] { showInfo(*options); });
}
