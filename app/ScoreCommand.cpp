// marrowdale score FILE PGN... [--json]
//
// Held-out validation of a weight file: harvests the games of the PGN
// files exactly as the learner does (the learner's own harvest, in the
// order the files are named), evaluates every sample exactly with the
// file's weights through the evaluator library (tree sums in double
// precision, no sum cache) and prints
// per position type the samples, the mean squared error (the learner's
// f(w)), the mean absolute error (its "Mean error") and the hit
// percentage (errors below 1.0); then the trained types 6 to 13 together,
// and all types. Progress goes to standard error when it is a terminal.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "app/EngineBridge.h"
#include "app/GameFiles.h"
#include "app/Options.h"
#include "app/Tool.h"
#include "app/ToolOutput.h"
#include "app/WeightFile.h"
#include "learn/Learner.h"

namespace {

struct ScoreOptions {
  std::string file;
  std::vector<std::string> pgns;
  bool json = false;
};

// The errors of a set of samples.
struct ErrorSums {
  size_t samples = 0;
  double squared = 0.0;
  double absolute = 0.0;
  size_t hits = 0;

  void add(const ErrorSums& other) {
    samples += other.samples;
    squared += other.squared;
    absolute += other.absolute;
    hits += other.hits;
  }
  double meanSquared() const { return squared / samples; }
  double meanAbsolute() const { return absolute / samples; }
  double hitPercentage() const {
    return static_cast<double>(100 * hits) / static_cast<double>(samples);
  }
};

// Where the learner's console output goes while it harvests: its progress
// dots are counted, and shown on standard error when that is a terminal.
class HarvestProgress : public std::streambuf {
 public:
  HarvestProgress() : shown(isatty(STDERR_FILENO) == 1) {}
  ~HarvestProgress() override {
    if (shown) std::fputs("\r\033[K", stderr);
  }

 protected:
  int overflow(int c) override {
    if (c == '.' && (++games % 10 == 0) && shown)
      std::fprintf(stderr, "\rscore: %zu games replayed", games);
    return c;
  }

 private:
  bool shown;
  size_t games = 0;
};

// The sample's value in the type's trees, through the evaluator library
// as an engine gets it, summed as the learner's evaluation sums it but
// exactly: no tree sum is rounded to single precision.
double exactValue(const Sample& sample, const marrowdale::Weights& weights,
                  int32_t type) {
  auto sumOf = [&](const PieceFeature feature) {
    return weights.treeSum(type, static_cast<marrowdale::Kind>(feature.kind),
                           feature.configuration);
  };
  double value = 0.0;
  for (const PieceFeature feature : sample.ownFeatures())
    value += sumOf(feature);
  for (const PieceFeature feature : sample.opponentFeatures())
    value -= sumOf(feature);
  return value;
}

ErrorSums scoreStore(const SampleStore& store,
                     const marrowdale::Weights& weights, int32_t type) {
  ErrorSums sums;
  for (const Sample& sample : store) {
    const double error = targetOf(sample) - exactValue(sample, weights, type);
    ++sums.samples;
    sums.squared += error * error;
    sums.absolute += std::fabs(error);
    if (std::fabs(error) < 1.0) ++sums.hits;
  }
  return sums;
}

void printRow(const std::string& label, const ErrorSums& sums) {
  std::cout << padLeft(label, 5) << padLeft(std::to_string(sums.samples), 9);
  if (sums.samples == 0) {
    std::cout << padLeft("-", 20) << padLeft("-", 12) << padLeft("-", 16)
              << '\n';
    return;
  }
  std::cout << padLeft(formatNumber(sums.meanSquared()), 20)
            << padLeft(formatNumber(sums.meanAbsolute()), 12)
            << padLeft(formatNumber(static_cast<float>(sums.hitPercentage())),
                       16)
            << '\n';
}

Json sumsJson(const ErrorSums& sums) {
  Json row = {{"samples", sums.samples},
              {"meanSquaredError", nullptr},
              {"meanAbsoluteError", nullptr},
              {"hitPercentage", nullptr}};
  if (sums.samples == 0) return row;
  row["meanSquaredError"] = sums.meanSquared();
  row["meanAbsoluteError"] = sums.meanAbsolute();
  row["hitPercentage"] = sums.hitPercentage();
  return row;
}

void printScores(const ScoreOptions& options, size_t games,
                 const std::vector<ErrorSums>& types) {
  ErrorSums trained, all;
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    all.add(types[type]);
    if (type >= 6) trained.add(types[type]);
  }
  if (options.json) {
    Json rows = Json::array();
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      Json row = sumsJson(types[type]);
      row["type"] = type;
      rows.push_back(row);
    }
    printJson({{"file", options.file},
               {"pgn", options.pgns},
               {"games", games},
               {"types", rows},
               {"trained", sumsJson(trained)},
               {"all", sumsJson(all)}});
    return;
  }
  std::cout
      << "score " << options.file << ": " << games << " games, " << all.samples
      << " samples\n"
      << " type  samples  mean squared error  mean error  hit percentage\n";
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    if (types[type].samples > 0) printRow(std::to_string(type), types[type]);
  printRow("6-13", trained);
  printRow("all", all);
}

void score(const ScoreOptions& options) {
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  GameStore games;
  for (const std::string& pgn : options.pgns) loadPgnFile(pgn, games);

  // The learner's own harvest; its console output is the progress.
  Evaluator::networkLoaded = true;
  Learner learner;
  {
    HarvestProgress progress;
    std::streambuf* console = std::cout.rdbuf(&progress);
    learner.processGames(games);
    std::cout.rdbuf(console);
  }
  const marrowdale::Weights weights = engineWeights(table);
  std::vector<ErrorSums> types(PositionTypeCount);
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    types[type] = scoreStore(learner.sampleStores[type], weights, type);
  printScores(options, static_cast<size_t>(games.size()), types);
}

}  // namespace

void addScoreCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "score",
      "Errors of a weight file's evaluation on the games of PGN files");
  auto options = std::make_shared<ScoreOptions>();
  addWeightFileOption(*command, options->file);
  command->add_option("PGN", options->pgns, "PGN files")->required();
  addJsonOption(*command, options->json);
  command->callback([options] { score(*options); });
}
