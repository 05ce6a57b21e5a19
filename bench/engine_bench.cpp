// Evaluations a second on one thread, for the positions of real games:
// the evaluator library given positions as values (with a warm sum cache
// and without one) and as FEN text, beside the learner's own evaluation
// of the same positions on its board.
//
//   engine_bench [--games N] [--passes P] WEIGHTS [file.pgn]
//
// WEIGHTS is a weight file (make bench gives the table learned from the
// annotated self-play file); the games default to the first N = 300 of
// ../shared/data/selfplay-plain.pgn, every position of each replay taken.
// Each figure is the median of P = 5 timed passes over all positions, after
// one untimed pass that warms the caches.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "eval/TreeWalk.h"
#include "eval/WeightTable.h"
#include "learn/BoardPosition.h"
#include "learn/Learner.h"
#include "marrowdale/Evaluation.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"
#include "tool/PositionTrace.h"

using BenchClock = std::chrono::steady_clock;

namespace {

struct Options {
  int32_t games = 300;
  int32_t passes = 5;
  std::string weights;
  std::string pgn = bench::plainGames;
};

// Keeps the values observable, so that no pass is optimised away.
double checksum = 0.0;

double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of the passes, in seconds, after one untimed pass.
double medianSeconds(int32_t passes, const std::function<void()>& pass) {
  pass();
  std::vector<double> seconds;
  for (int32_t i = 0; i < passes; ++i) {
    const BenchClock::time_point start = BenchClock::now();
    pass();
    seconds.push_back(secondsSince(start));
  }
  return median(seconds);
}

// The median time of the passes, in seconds, over the positions of each
// game evaluated a second time, right after a first time that filled the
// cache with their words: what a search meets when it comes back to the
// positions around one it has searched.
double warmSeconds(int32_t passes, const std::vector<size_t>& gameEnds,
                   const std::function<void(size_t)>& evaluate) {
  std::vector<double> seconds;
  for (int32_t pass = 0; pass < passes; ++pass) {
    double total = 0.0;
    size_t begin = 0;
    for (const size_t end : gameEnds) {
      for (size_t i = begin; i < end; ++i) evaluate(i);
      const BenchClock::time_point start = BenchClock::now();
      for (size_t i = begin; i < end; ++i) evaluate(i);
      total += secondsSince(start);
      begin = end;
    }
    seconds.push_back(total);
  }
  return median(seconds);
}

// The learner's evaluation of a position placed on its board: its type,
// its words, its sample as the harvest stores it and the sample's value
// walked in the type's trees, as the tool computed it before it used the
// library.
double learnerValue(Evaluator& model) {
  const int32_t type = model.classifyPosition(-1, false);
  model.computeConfigurationWords();
  const Sample sample = describeBoard(0);
  double value = 0.0;
  for (const PieceFeature feature : sample.ownFeatures())
    value +=
        treeSum(weightTable.trees[type][feature.kind], feature.configuration);
  for (const PieceFeature feature : sample.opponentFeatures())
    value -=
        treeSum(weightTable.trees[type][feature.kind], feature.configuration);
  return value;
}

struct Replayed {
  std::vector<marrowdale::Position> positions;
  std::vector<size_t> gameEnds;  // where each game's positions end
  std::vector<std::string> fens;
  std::vector<double> learnerValues;       // in the same order
  SampleStore samples[PositionTypeCount];  // the same positions, by type
};

// Replays the first games and visits every position each reaches, its
// start included, on the learner's board.
template <typename Visit>
void forEachPosition(Evaluator& model, GameStore& store, int32_t games,
                     Visit&& visit) {
  for (int32_t i = 0; i < games; ++i) {
    GameRecord* game = store.gameAt(i);
    if (game == nullptr) break;
    model.setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    do visit();
    while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        model.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion));
  }
}

// Every position of the first games, as values and as FEN text.
Replayed replayGames(Evaluator& model, GameStore& store, int32_t games) {
  Replayed replayed;
  forEachPosition(model, store, games, [&] {
    if (Board::history->count == 0 && !replayed.positions.empty())
      replayed.gameEnds.push_back(replayed.positions.size());
    replayed.positions.push_back(boardPosition().value());
    replayed.fens.push_back(placementText(replayed.positions.back()) +
                            " - - 0 1");
    replayed.learnerValues.push_back(learnerValue(model));
    replayed.samples[Board::currentPositionType].push_back(describeBoard(0));
  });
  replayed.gameEnds.push_back(replayed.positions.size());
  return replayed;
}

// A replay of the games that evaluates every position on the learner's
// board, or only replays them: the difference is the evaluation's time.
double learnerBoardSeconds(Evaluator& model, GameStore& store, int32_t games,
                           bool evaluate) {
  const BenchClock::time_point start = BenchClock::now();
  forEachPosition(model, store, games, [&] {
    if (evaluate) checksum += learnerValue(model);
  });
  return secondsSince(start);
}

bool readOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--games" || argument == "--passes") && i + 1 < argc) {
      (argument == "--games" ? options.games : options.passes) =
          std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argument);
    }
  }
  if (rest.empty() || rest.size() > 2) return false;
  options.weights = rest[0];
  if (rest.size() == 2) options.pgn = rest[1];
  return true;
}

void printRate(const char* name, size_t evaluations, double seconds) {
  std::cout << name << ": " << static_cast<double>(evaluations) / seconds
            << " evaluations/s, " << 1e9 * seconds / evaluations
            << " ns each\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!readOptions(argc, argv, options)) {
    std::cerr << "usage: engine_bench [--games N] [--passes P] WEIGHTS "
                 "[file.pgn]\n";
    return 2;
  }
  // Step 1: the table, for the library and for the learner.
  std::string why;
  const std::optional<marrowdale::Weights> weights =
      marrowdale::Weights::fromFile(options.weights, &why);
  if (!weights || readNetworkFile(options.weights, weightTable).status !=
                      NetworkRead::Loaded) {
    std::cerr << "engine_bench: " << why << "\n";
    return 1;
  }
  GameStore store;
  if (!store.load(options.pgn) || store.size() == 0) {
    std::cerr << "engine_bench: cannot read " << options.pgn << "\n";
    return 1;
  }

  // Step 2: the positions.
  BoardSession session;
  Evaluator& model = session.model();
  const Replayed replayed = replayGames(model, store, options.games);
  const std::vector<marrowdale::Position>& positions = replayed.positions;
  const size_t count = positions.size();
  std::cout << "positions: " << count << "\n"
            << "games: " << std::min(options.games, store.size()) << "\n"
            << "nodes: " << weights->nodeCount() << "\n";

  // Step 3: the library.
  marrowdale::SumCache cache;
  const double warm =
      warmSeconds(options.passes, replayed.gameEnds, [&](size_t i) {
        checksum += marrowdale::evaluate(*weights, positions[i], &cache);
      });
  marrowdale::SumCache streaming;
  const double cached = medianSeconds(options.passes, [&] {
    for (const marrowdale::Position& position : positions)
      checksum += marrowdale::evaluate(*weights, position, &streaming);
  });
  const uint64_t probes = streaming.hits() + streaming.misses();
  const double hitRate = probes == 0 ? 0.0 : double(streaming.hits()) / probes;
  const double uncached = medianSeconds(options.passes, [&] {
    for (const marrowdale::Position& position : positions)
      checksum += marrowdale::evaluate(*weights, position);
  });
  const double described = medianSeconds(options.passes, [&] {
    for (const marrowdale::Position& position : positions)
      checksum += marrowdale::describe(position).words[0];
  });
  const double fenText =
      warmSeconds(options.passes, replayed.gameEnds, [&](size_t i) {
        checksum += marrowdale::evaluate(
            *weights, *marrowdale::Position::fromFen(replayed.fens[i]), &cache);
      });

  // The library's values are the learner's, to the bit.
  size_t agreeing = 0;
  for (size_t i = 0; i < count; ++i)
    agreeing += marrowdale::evaluate(*weights, positions[i], &cache) ==
                replayed.learnerValues[i];

  // Step 4: the learner: from FEN text, on its board, and the cached
  // evaluation of its fitting over stored samples, type by type.
  const double learnerFen = medianSeconds(options.passes, [&] {
    for (const std::string& fen : replayed.fens) {
      GameRecord record;
      record.parseFen("FEN \"" + fen + "\"");
      model.setUp(record.startSquares, record.sideToMove);
      checksum += learnerValue(model);
    }
  });
  const double replayOnly = medianSeconds(options.passes, [&] {
    learnerBoardSeconds(model, store, options.games, false);
  });
  const double replayAndValue = medianSeconds(options.passes, [&] {
    learnerBoardSeconds(model, store, options.games, true);
  });
  const double fitting = medianSeconds(options.passes, [&] {
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      if (replayed.samples[type].empty()) continue;
      model.classifyPosition(type, true);
      for (const Sample& sample : replayed.samples[type])
        checksum += model.evaluate(sample);
    }
  });

  // Step 5: the figures.
  printRate("library values, warm cache", count, warm);
  printRate("library values, one pass over all games", count, cached);
  std::cout << "library cache hit rate in that pass: " << hitRate << "\n";
  printRate("library values, no cache", count, uncached);
  printRate("library words alone", count, described);
  printRate("library FEN text, warm cache", count, fenText);
  printRate("learner FEN text: set-up, type, words, walked sums", count,
            learnerFen);
  printRate("learner on its board: type, words, walked sums", count,
            replayAndValue - replayOnly);
  printRate("learner fitting evaluate, stored samples, warm caches", count,
            fitting);
  std::cout << "values equal to the learner's: " << agreeing << " of " << count
            << "\n";
  std::cout << "checksum " << checksum << "\n";
  return 0;
}
