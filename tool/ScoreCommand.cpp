// marrowdale score FILE PGN... [--worst K] [--json]
//
// Held-out validation of a weight file: harvests the games of the PGN
// files exactly as the learner does (the learner's own harvest, in the
// order the files are named), evaluates every sample exactly with the
// file's weights through the evaluator library (tree sums in double
// precision, no sum cache) and prints
// per position type the samples, the mean squared error (the learner's
// f(w)), the mean absolute error (its "Mean error"), the hit percentage
// (errors below 1.0) and the mean squared error of the empty table on the
// same samples (every value 0); then the trained types 6 to 13 together,
// and all types, and a line naming the types whose weights do no better
// than the empty table. --worst K lists the K samples of types 6 to 13
// with the largest absolute error, with the game (its index in load
// order, as replay numbers it), the plies made to reach the position and
// its FEN. Progress goes to standard error when it is a terminal.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "eval/WorkerPool.h"
#include "learn/BoardPosition.h"
#include "learn/Learner.h"
#include "learn/Validation.h"
#include "tool/BoardText.h"
#include "tool/GameFiles.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

struct ScoreOptions {
  std::string file;
  std::vector<std::string> pgns;
  bool json = false;
  int32_t worst = 0;  // positions with the largest errors to list
  size_t threads = defaultThreadCount();
};

// The errors of a set of samples with the file's weights, and those of the
// empty table (every value 0) on the same samples.
struct TypeScore {
  StoreErrors errors;
  StoreErrors empty;

  void add(const TypeScore& other) {
    errors.add(other.errors);
    empty.add(other.empty);
  }
  // Better than the empty table on the same samples.
  bool beatsEmptyTable() const { return errors.squaredSum < empty.squaredSum; }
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
// exactly: no tree sum is rounded to single precision (the library's
// cache keeps exact sums).
double exactValue(const Sample& sample, const marrowdale::Weights& weights,
                  int32_t type, marrowdale::SumCache& cache) {
  auto sumOf = [&](const PieceFeature feature) {
    return cache.treeSum(weights, type,
                         static_cast<marrowdale::Kind>(feature.kind),
                         feature.configuration);
  };
  double value = 0.0;
  for (const PieceFeature feature : sample.ownFeatures())
    value += sumOf(feature);
  for (const PieceFeature feature : sample.opponentFeatures())
    value -= sumOf(feature);
  return value;
}

// Every sample's value, per type, each sample evaluated once: the samples
// are cut into parts that the threads take in turn, each with a cache of
// its own. A value does not depend on the thread that computed it.
std::vector<std::vector<double>> sampleValues(
    const Learner& learner, const marrowdale::Weights& weights,
    size_t threads) {
  constexpr size_t partSamples = 4096;
  struct Part {
    int32_t type;
    size_t begin, end;
  };
  std::vector<Part> parts;
  std::vector<std::vector<double>> values(PositionTypeCount);
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    const size_t count = learner.sampleStores[type].size();
    values[type].resize(count);
    for (size_t begin = 0; begin < count; begin += partSamples)
      parts.push_back({type, begin, std::min(count, begin + partSamples)});
  }
  WorkerPool workers(threads);
  std::vector<std::unique_ptr<marrowdale::SumCache>> caches;
  for (size_t i = 0; i < workers.size(); ++i)
    caches.push_back(std::make_unique<marrowdale::SumCache>(18));
  workers.forEachPart(parts.size(), [&](size_t worker, size_t index) {
    const Part& part = parts[index];
    const SampleStore& store = learner.sampleStores[part.type];
    for (size_t i = part.begin; i < part.end; ++i)
      values[part.type][i] =
          exactValue(store[i], weights, part.type, *caches[worker]);
  });
  return values;
}

// The errors of a store's values, summed in sample order.
TypeScore scoreStore(const SampleStore& store,
                     const std::vector<double>& values) {
  TypeScore score;
  for (size_t i = 0; i < store.size(); ++i)
    score.errors.add(targetOf(store[i]), values[i]);
  score.empty = emptyTableErrors(store);
  return score;
}

void printRow(const std::string& label, const TypeScore& score) {
  const StoreErrors& errors = score.errors;
  std::cout << padLeft(label, 5) << padLeft(std::to_string(errors.samples), 9);
  if (errors.samples == 0) {
    std::cout << padLeft("-", 20) << padLeft("-", 12) << padLeft("-", 16)
              << padLeft("-", 13) << '\n';
    return;
  }
  std::cout << padLeft(formatNumber(errors.meanSquared()), 20)
            << padLeft(formatNumber(errors.meanAbsolute()), 12)
            << padLeft(formatNumber(static_cast<float>(errors.hitPercentage())),
                       16)
            << padLeft(formatNumber(score.empty.meanSquared()), 13) << '\n';
}

Json scoreJson(const TypeScore& score) {
  const StoreErrors& errors = score.errors;
  Json row = {{"samples", errors.samples},
              {"meanSquaredError", nullptr},
              {"meanAbsoluteError", nullptr},
              {"hitPercentage", nullptr}};
  row["emptyTableMeanSquaredError"] = nullptr;
  if (errors.samples == 0) return row;
  row["meanSquaredError"] = errors.meanSquared();
  row["meanAbsoluteError"] = errors.meanAbsolute();
  row["hitPercentage"] = errors.hitPercentage();
  row["emptyTableMeanSquaredError"] = score.empty.meanSquared();
  return row;
}

// --- Against the empty table -----------------------------------------------

// The types whose weights predict their samples no better than the empty
// table does: types that have samples and nodes (a type without nodes is
// the empty table).
std::vector<int32_t> typesNoBetterThanEmpty(const std::vector<TypeScore>& types,
                                            const WeightTable& table) {
  std::vector<int32_t> found;
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    bool hasNodes = false;
    for (const PatternTree& tree : table.trees[type])
      hasNodes = hasNodes || !tree.empty();
    if (hasNodes && types[type].errors.samples > 0 &&
        !types[type].beatsEmptyTable())
      found.push_back(type);
  }
  return found;
}

void printNoBetterLine(const std::vector<int32_t>& noBetter) {
  if (noBetter.empty()) {
    std::cout << "every type with nodes and samples is better than the empty "
                 "table\n";
    return;
  }
  std::cout << (noBetter.size() == 1 ? "type " : "types ");
  for (size_t i = 0; i < noBetter.size(); ++i)
    std::cout << (i == 0 ? "" : ", ") << noBetter[i];
  std::cout << (noBetter.size() == 1 ? " is" : " are")
            << " no better than the empty table on these games\n";
}

// --- The worst positions -----------------------------------------------------

// A sample of the trained types with its error, where it was harvested and
// its position.
struct WorstPosition {
  int32_t type = 0;
  Learner::SampleOrigin origin{};
  double target = 0.0, value = 0.0;
  std::string fen;

  double error() const { return target - value; }
};

// The `count` samples of types 6 to 13 with the largest absolute errors,
// the largest first; equal errors in load order (game, then ply, then
// type).
std::vector<WorstPosition> worstPositions(
    const Learner& learner, const std::vector<std::vector<double>>& values,
    size_t count) {
  std::vector<WorstPosition> all;
  for (int32_t type = Learner::firstTrainedType;
       type <= Learner::lastTrainedType; ++type) {
    const SampleStore& store = learner.sampleStores[type];
    for (size_t i = 0; i < store.size(); ++i)
      all.push_back(WorstPosition{type, learner.sampleOrigins[type][i],
                                  targetOf(store[i]), values[type][i], ""});
  }
  auto worse = [](const WorstPosition& a, const WorstPosition& b) {
    const double ea = std::fabs(a.error()), eb = std::fabs(b.error());
    if (ea != eb) return ea > eb;
    if (a.origin.game != b.origin.game) return a.origin.game < b.origin.game;
    if (a.origin.ply != b.origin.ply) return a.origin.ply < b.origin.ply;
    return a.type < b.type;
  };
  count = std::min(count, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<ptrdiff_t>(count),
                    all.end(), worse);
  all.resize(count);
  return all;
}

// Replays each position's game to it on the learner's board and notes its
// FEN.
void findPositions(Learner& learner, GameStore& games,
                   std::vector<WorstPosition>& positions) {
  for (WorstPosition& position : positions) {
    GameRecord* game = games.gameAt(position.origin.game);
    learner.setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    for (int32_t ply = 0;
         ply < position.origin.ply &&
         game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion);
         ++ply)
      learner.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion);
    position.fen = boardFen(*game);
  }
}

void printWorst(const std::vector<WorstPosition>& positions, size_t samples) {
  std::cout << "worst " << positions.size() << " of the " << samples
            << " samples of types 6 to 13, the largest error first:\n"
            << " game   ply  type      target       value       error  "
               "position\n";
  for (const WorstPosition& position : positions)
    std::cout << padLeft(std::to_string(position.origin.game), 5)
              << padLeft(std::to_string(position.origin.ply), 6)
              << padLeft(std::to_string(position.type), 6)
              << padLeft(formatNumber(position.target), 12)
              << padLeft(formatNumber(position.value), 12)
              << padLeft(formatNumber(position.error()), 12) << "  "
              << position.fen << '\n';
}

Json worstJson(const std::vector<WorstPosition>& positions) {
  Json list = Json::array();
  for (const WorstPosition& position : positions)
    list.push_back({{"game", position.origin.game},
                    {"ply", position.origin.ply},
                    {"type", position.type},
                    {"target", position.target},
                    {"value", position.value},
                    {"error", position.error()},
                    {"fen", position.fen}});
  return list;
}

void printScores(const ScoreOptions& options, size_t games,
                 const std::vector<TypeScore>& types,
                 const std::vector<int32_t>& noBetter,
                 const std::vector<WorstPosition>& worst) {
  TypeScore trained, all;
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    all.add(types[type]);
    if (type >= Learner::firstTrainedType) trained.add(types[type]);
  }
  if (options.json) {
    Json rows = Json::array();
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      Json row = scoreJson(types[type]);
      row["type"] = type;
      rows.push_back(row);
    }
    Json document = {{"file", options.file},
                     {"pgn", options.pgns},
                     {"games", games},
                     {"types", rows},
                     {"trained", scoreJson(trained)},
                     {"all", scoreJson(all)},
                     {"noBetterThanEmptyTable", noBetter}};
    if (options.worst > 0) document["worst"] = worstJson(worst);
    printJson(document);
    return;
  }
  std::cout << "score " << options.file << ": " << games << " games, "
            << all.errors.samples << " samples\n"
            << " type  samples  mean squared error  mean error  hit percentage"
               "  empty table\n";
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    if (types[type].errors.samples > 0)
      printRow(std::to_string(type), types[type]);
  printRow("6-13", trained);
  printRow("all", all);
  printNoBetterLine(noBetter);
  if (options.worst > 0) printWorst(worst, trained.errors.samples);
}

void score(const ScoreOptions& options) {
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  GameStore games;
  games.keepText = false;
  for (const std::string& pgn : options.pgns) loadPgnFile(pgn, games);

  // The learner's own harvest; its console output is the progress.
  Evaluator::networkLoaded = true;
  Learner learner;
  learner.keepOrigins = options.worst > 0;
  {
    HarvestProgress progress;
    std::streambuf* console = std::cout.rdbuf(&progress);
    learner.processGames(games);
    std::cout.rdbuf(console);
  }
  const marrowdale::Weights weights = engineWeights(table);
  const std::vector<std::vector<double>> values =
      sampleValues(learner, weights, options.threads);
  std::vector<TypeScore> types(PositionTypeCount);
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    types[type] = scoreStore(learner.sampleStores[type], values[type]);
  std::vector<WorstPosition> worst;
  if (options.worst > 0) {
    worst = worstPositions(learner, values, static_cast<size_t>(options.worst));
    findPositions(learner, games, worst);
  }
  printScores(options, static_cast<size_t>(games.size()), types,
              typesNoBetterThanEmpty(types, table), worst);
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
  command
      ->add_option("--worst", options->worst,
                   "K: also list the K positions of types 6 to 13 with the "
                   "largest error, with their game, ply and FEN")
      ->check(CLI::Range(1, INT_MAX));
  addThreadsOption(*command, options->threads,
                   "the threads the samples are evaluated on (default: the "
                   "machine's hardware threads); every count gives the same "
                   "figures");
  command->callback([options] { score(*options); });
}
