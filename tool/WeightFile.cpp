// The tool's reading of weight files: judged by the one judge of weight
// files, and loaded by the utility's loader from the same bytes.
#include "tool/WeightFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/WeightFileCheck.h"
#include "learn/BoardPosition.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"

WeightFileState readWeightFile(const std::string& path, WeightTable& table) {
  WeightFileState state;
  std::string bytes;
  try {
    bytes = readInputFile(path, marrowdale::Weights::largestFile);
  } catch (const ToolError& error) {
    state.readError = error.what();
    return state;
  }
  state.readable = true;
  state.bytes = bytes.size();
  const marrowdale::WeightFileVerdict verdict =
      marrowdale::judgeWeightFile(bytes);
  state.nodes = verdict.nodeItems;
  state.shortfall = verdict.shortfall;
  if (!verdict.learnerCanStart()) state.refusal = verdict.damage;
  // The loader reads the same bytes as the judge: a file replaced
  // meanwhile cannot give the two different files to judge.
  state.loaded = readNetworkBytes(std::move(bytes), table);
  return state;
}

void requireLoaded(const std::string& path, const WeightFileState& state) {
  if (!state.readable) throw ToolError(state.readError);
  if (state.loaded.status == NetworkRead::Damaged)
    throw ToolError(path + ": damaged weight file: " + state.loaded.damage);
  if (state.loaded.status != NetworkRead::Loaded)
    throw ToolError(path + ": not a weight file: " + state.refusal);
}

std::vector<const WeightNode*> largestWeightsFirst(
    std::vector<const WeightNode*> nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](auto* x, auto* y) {
    return std::fabs(x->weight) > std::fabs(y->weight);
  });
  return nodes;
}

void loadWholeWeightFile(const std::string& path, WeightTable& table) {
  const WeightFileState state = readWeightFile(path, table);
  requireLoaded(path, state);
  if (!state.whole())
    throw ToolError(path + ": not a whole weight file: " + state.fault());
}

marrowdale::Weights engineWeights(const WeightTable& table) {
  std::string why;
  std::optional<marrowdale::Weights> weights = libraryWeights(table, &why);
  if (!weights) throw ToolError("the evaluator refuses the table: " + why);
  return std::move(*weights);
}
