// The whole learning over PGN files, timed phase by phase: the load of the
// games, the harvest, the pattern trees and the fitting. The learner's own
// console output goes to learn_output.txt in a scratch directory, where
// network.dat is written too; only the figures reach the terminal. --no-fitting
// stops after the trees (for slow builds such as the sanitizer build),
// --harvest-only after the harvest (to time loading and harvesting as a whole
// process). Memory is the resident set the kernel reports, read after each
// step: the growth over the load is what the games cost, the growth over the
// harvest what the samples cost (their stores' spare room included).
//   learn_bench [--no-fitting | --harvest-only] [file.pgn ...]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "learn/Learner.h"
#include "pgn/GameStore.h"

// The resident set in bytes, or its peak with "VmHWM:"; 0 where the
// kernel does not report it.
static size_t residentBytes(const char* field = "VmRSS:") {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    if (name == field) {
      size_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// Seconds spent in one call.
template <typename Step>
static double timed(Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

int main(int argc, char** argv) {
  // Games, read before the scratch directory is entered.
  std::vector<std::string> files;
  bool fit = true;
  bool buildTrees = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-fitting") {
      fit = false;
    } else if (std::string(argv[i]) == "--harvest-only") {
      fit = false;
      buildTrees = false;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    files.push_back(MARROWDALE_SOURCE_DIR
                    "/../shared/data/selfplay-annotated.pgn");
  }
  const size_t residentAtStart = residentBytes();
  GameStore games;
  const double load = timed([&] {
    for (const std::string& file : files) {
      if (!games.load(std::filesystem::absolute(file).string())) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
      }
    }
  });

  // Scratch directory and the learner's output file.
  std::string name =
      (std::filesystem::temp_directory_path() / "learn_bench_XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a scratch directory\n");
    return 1;
  }
  const size_t residentWithGames = residentBytes();
  std::filesystem::current_path(name);
  std::ofstream output("learn_output.txt");
  std::streambuf* console = std::cout.rdbuf(output.rdbuf());

  // The three learning steps, as the learning run calls them.
  double harvest = 0.0, trees = 0.0, fitting = 0.0;
  size_t samples[PositionTypeCount] = {};
  size_t residentBeforeHarvest = 0, residentWithSamples = 0;
  {
    Learner learner;
    residentBeforeHarvest = residentBytes();
    harvest = timed([&] { learner.processGames(games); });
    residentWithSamples = residentBytes();
    if (buildTrees) trees = timed([&] { learner.buildAllPatternTrees(); });
    if (fit) fitting = timed([&] { learner.fitWeights(); });
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      samples[type] = learner.sampleStores[type].size();
    }
  }
  std::cout.flush();
  std::cout.rdbuf(console);

  // Figures.
  size_t total = 0;
  std::printf("games: %d\nsamples per type:", games.size());
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    std::printf(" %d:%zu", type, samples[type]);
    total += samples[type];
  }
  std::printf("\nsamples: %zu\n", total);
  std::printf(
      "load:    %.3f s\nharvest: %.3f s\ntrees:   %.3f s\nfitting: %.3f s\n"
      "total:   %.3f s (load and harvest %.3f s)\n",
      load, harvest, trees, fitting, harvest + trees + fitting, load + harvest);
  const double mb = 1024.0 * 1024.0;
  const size_t gameBytes = residentWithGames - residentAtStart;
  const size_t sampleBytes = residentWithSamples - residentBeforeHarvest;
  std::printf(
      "memory: games %.1f MB (%.0f bytes per game), samples %.1f MB "
      "(%.0f bytes per sample), peak %.1f MB\n",
      gameBytes / mb, games.size() ? double(gameBytes) / games.size() : 0.0,
      sampleBytes / mb, total ? double(sampleBytes) / total : 0.0,
      residentBytes("VmHWM:") / mb);
  std::printf("output and network.dat in %s\n", name.c_str());
  return 0;
}
