// The fitting step of one position type, timed against the least a step
// must do and against a general sparse least-squares solver on the same
// problem.
//
//   fit_bench [--type T] [--steps K] [--threads N] [file.pgn ...]
//
// The games (default: the annotated self-play file) are harvested and the
// type's trees built as the learner does (default type: the one with the
// most samples). Then, round after round, each in turn, and each printed
// as the median over the rounds:
//   - a whole fitting step (fitStep) and each of its passes over the
//     samples, replayed from the walk index;
//   - the visit floor: one read of every visit of every sample, added into
//     running sums, the least any pass over the samples must do;
//   - (with --threads, the passes run on that many threads; Eigen stays
//     on one);
//   - one iteration of Eigen's LeastSquaresConjugateGradient (with its
//     diagonal preconditioner) on the same design matrix: a row per sample,
//     a column per node of the type's six trees, the net counts as entries.
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "bench/ThreadOption.h"
#include "eval/TreeWalk.h"
#include "learn/Learner.h"
#include "pgn/GameStore.h"

using BenchClock = std::chrono::steady_clock;
using DesignMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

template <typename Step>
static double medianSeconds(int runs, Step&& step) {
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const BenchClock::time_point start = BenchClock::now();
    step();
    seconds.push_back(
        std::chrono::duration<double>(BenchClock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// Every sample's net counts over the row's nodes, numbered kind by kind.
static DesignMatrix designMatrix(const SampleStore& store,
                                 const PatternTree* row) {
  size_t base[PieceKindCount + 1] = {};
  for (int32_t kind = 0; kind < PieceKindCount; ++kind)
    base[kind + 1] = base[kind] + row[kind].size();
  std::vector<int32_t> counts(base[PieceKindCount], 0);
  std::vector<int32_t> touched;
  DesignMatrix matrix(static_cast<int>(store.size()),
                      static_cast<int>(base[PieceKindCount]));
  for (size_t s = 0; s < store.size(); ++s) {
    auto count = [&](const FeatureList& side, int32_t sign) {
      for (const PieceFeature feature : side) {
        const PatternTree& tree = row[feature.kind];
        walkTree(tree, feature.configuration, [&](const WeightNode& node) {
          const size_t at = base[feature.kind] + (&node - tree.data());
          if (counts[at] == 0) touched.push_back(static_cast<int32_t>(at));
          counts[at] += sign;
        });
      }
    };
    count(store[s].ownFeatures(), 1);
    count(store[s].opponentFeatures(), -1);
    std::sort(touched.begin(), touched.end());
    matrix.startVec(static_cast<int>(s));
    for (int32_t at : touched) {
      if (counts[at] != 0)
        matrix.insertBack(static_cast<int>(s), at) = counts[at];
      counts[at] = 0;
    }
    touched.clear();
  }
  matrix.finalize();
  return matrix;
}

// Eigen's least-squares CG on the design matrix, one solve capped at a
// number of iterations at a time; the solver's set-up (the diagonal of the
// preconditioner) is made once.
class EigenSolver {
 public:
  EigenSolver(const DesignMatrix& matrix, const Eigen::VectorXd& targets)
      : targets(targets) {
    solver.setTolerance(0.0);
    solver.compute(matrix);
  }
  void solve(int iterations) {
    solver.setMaxIterations(iterations);
    const Eigen::VectorXd x = solver.solve(targets);
    if (x.size() == 0) std::printf("empty solution\n");
  }

 private:
  Eigen::LeastSquaresConjugateGradient<DesignMatrix> solver;
  const Eigen::VectorXd& targets;
};

static double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int main(int argc, char** argv) {
  int32_t type = -1;
  int steps = 5;
  size_t threads = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--type" && i + 1 < argc) {
      type = std::atoi(argv[++i]);
    } else if (argument == "--steps" && i + 1 < argc) {
      steps = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--threads" && i + 1 < argc) {
      const std::optional<size_t> count =
          benchThreadCount("fit_bench", argv[++i]);
      if (!count) return 2;
      threads = *count;
    } else if (argument.starts_with("--")) {
      std::fprintf(stderr,
                   "usage: fit_bench [--type T] [--steps K] [--threads N] "
                   "[file.pgn ...]\n");
      return 2;
    } else {
      files.push_back(argument);
    }
  }
  files = bench::filesOr(files, bench::annotatedGames);

  // Harvest and trees, the learner's output aside. Figures of a part of
  // the input would look like figures of all of it, so a file that cannot
  // be read ends the bench.
  GameStore games;
  for (const std::string& file : files) {
    if (!games.load(file)) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
  }
  std::ofstream quiet("/dev/null");
  std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
  Learner learner;
  learner.setThreadCount(threads);
  learner.processGames(games);
  if (!isTrainedType(type)) {
    type = Learner::firstTrainedType;
    for (int32_t t = type + 1; t <= Learner::lastTrainedType; ++t)
      if (learner.sampleStores[t].size() > learner.sampleStores[type].size())
        type = t;
  }
  SampleStore& store = learner.sampleStores[type];
  if (store.empty()) {
    std::cout.rdbuf(console);
    std::fprintf(stderr, "no samples of type %d to fit\n",
                 static_cast<int>(type));
    return 1;
  }
  learner.currentStore = &store;
  Evaluator& model = learner.model;
  model.classifyPosition(type, true);
  learner.buildPatternTrees(2);
  model.resetWeights();

  // The fitting as the learner runs it, step by step.
  const double indexSeconds =
      medianSeconds(1, [&] { model.prepareWalks(store); });
  const double startSeconds =
      medianSeconds(1, [&] { model.startFitting(store); });
  WalkIndex& walks = model.walks;

  // The same problem for Eigen.
  const DesignMatrix matrix = designMatrix(store, model.currentRow);
  Eigen::VectorXd targets(static_cast<Eigen::Index>(store.size()));
  for (size_t s = 0; s < store.size(); ++s) targets[s] = targetOf(store[s]);
  EigenSolver eigen(matrix, targets);

  // Rounds of a step, its passes, the floor and Eigen in turn. Each is run
  // once untimed first, so that it is timed with its own data in the caches
  // as in a run of its own, not with what the one before it left there. An
  // Eigen iteration is the time of a solve capped at 1 + extra iterations
  // less that of one capped at 1, per extra iteration.
  constexpr int extra = 4;
  auto warm = [](auto&& step) {
    step();
    return medianSeconds(1, step);
  };
  std::vector<double> step, value, gradient, slope, floorTimes, eigenTimes;
  double floorSum = 0.0;
  for (int round = 0; round < steps; ++round) {
    step.push_back(warm([&] { model.fitStep(store, false); }));
    value.push_back(warm([&] {
      walks.cachedValues(model.currentRow, WalkIndex::CacheStart::Cleared);
    }));
    gradient.push_back(warm([&] { walks.addGradients(model.currentRow); }));
    slope.push_back(warm([&] { walks.valuesAndSlopes(model.currentRow); }));
    floorTimes.push_back(
        warm([&] { floorSum += walks.visitFloor(model.currentRow); }));
    const double one = warm([&] { eigen.solve(1); });
    const double more = warm([&] { eigen.solve(1 + extra); });
    eigenTimes.push_back((more - one) / extra);
  }
  std::cout.rdbuf(console);
  const double stepSeconds = median(step);
  const double floorSeconds = median(floorTimes);
  const double eigenSeconds = median(eigenTimes);

  const double visits = static_cast<double>(walks.visitCount());
  std::printf("type %d: %zu samples, %zu nodes, %zu distinct words\n", type,
              store.size(), walks.nodeCount(), walks.distinctWordCount());
  std::printf(
      "visits per pass: %.0f (%.1f per sample); matrix non-zeros: "
      "%lld\n",
      visits, visits / std::max<size_t>(1, store.size()),
      static_cast<long long>(matrix.nonZeros()));
  std::printf("walk index: %.3f s to build, %.1f MB\n", indexSeconds,
              walks.heapBytes() / 1e6);
  std::printf("start of the fitting: %.3f s\n", startSeconds);
  auto row = [&](const char* name, double seconds) {
    std::printf("%-28s %9.2f ms  %6.2f ns/visit  %5.2fx floor  %5.2fx Eigen\n",
                name, seconds * 1e3, seconds * 1e9 / visits,
                seconds / floorSeconds, seconds / eigenSeconds);
  };
  row("fitting step", stepSeconds);
  row("  cached values", median(value));
  row("  gradient", median(gradient));
  row("  values and slopes", median(slope));
  row("visit floor", floorSeconds);
  row("Eigen LSCG iteration", eigenSeconds);
  std::printf("step s: %.6f\nfloor s: %.6f\neigen iteration s: %.6f\n",
              stepSeconds, floorSeconds, eigenSeconds);
  // A step reads every visit twice, once for the gradient and once for
  // the values and slopes, one node number each time.
  const double visitBytes =
      2.0 * visits * static_cast<double>(walks.nodeNumberBytes());
  std::printf(
      "threads: %zu\nvisits per s: %.0f\nvisit bytes per step: %.0f\n"
      "visit bytes per s: %.0f\n",
      model.threadCount(), visits / stepSeconds, visitBytes,
      visitBytes / stepSeconds);
  if (floorSum == 12345.678) std::printf("\n");  // keeps the floor's sums
  return 0;
}
