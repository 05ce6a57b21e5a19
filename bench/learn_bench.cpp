// The whole learning over PGN files, timed phase by phase as the learning
// run calls them: loading, the harvest, the pattern trees and the fitting.
// The learner's own console output goes to learn_output.txt in a scratch
// directory, where network.dat is written too; only the figures reach the
// terminal, one "name: value" line each.
//
//   learn_bench [--harvest-only | --no-fitting] [--threads N] [file.pgn ...]
//
// --harvest-only stops after the harvest (for timing load and harvest as a
// whole process), --no-fitting after the trees (for slow builds such as the
// sanitizer build). --threads sets the learner's thread count (default 1).
// Memory is the resident set the kernel reports, read after each step: its
// growth over the load is what the games cost, its growth over the harvest what
// the samples cost (their stores' spare room included). The walk index of the
// type with the most samples is built once more after the fitting, to report
// what the fitting holds at most.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/ThreadOption.h"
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

// What the samples hold in the fewest bytes: 5 a piece (word and kind) and
// 4 for the target.
static size_t rawSampleBytes(const Learner& learner) {
  size_t bytes = 0;
  for (const SampleStore& store : learner.sampleStores)
    for (const Sample& sample : store) bytes += 5 * sample.featureCount() + 4;
  return bytes;
}

int main(int argc, char** argv) {
  // Games, read before the scratch directory is entered.
  std::vector<std::string> files;
  bool trees = true;
  bool fit = true;
  size_t threads = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--threads" && i + 1 < argc) {
      const std::optional<size_t> count =
          benchThreadCount("learn_bench", argv[++i]);
      if (!count) return 2;
      threads = *count;
    } else if (argument == "--no-fitting") {
      fit = false;
    } else if (argument == "--harvest-only") {
      trees = fit = false;
    } else if (argument.starts_with("--")) {
      std::fprintf(stderr,
                   "usage: learn_bench [--harvest-only | --no-fitting] "
                   "[--threads N] [file.pgn ...]\n");
      return 2;
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) {
    files.push_back(MARROWDALE_SOURCE_DIR
                    "/../shared/data/selfplay-annotated.pgn");
  }
  size_t textBytes = 0;
  const size_t residentAtStart = residentBytes();
  GameStore games;
  bool allRead = true;
  const double load = timed([&] {
    for (const std::string& file : files) {
      if (!games.load(std::filesystem::absolute(file).string())) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        allRead = false;
      }
    }
  });
  // Figures of a part of the input would look like figures of all of it.
  if (!allRead) return 1;
  for (const std::string& file : files) {
    std::error_code error;
    textBytes += std::filesystem::file_size(file, error);
  }
  const size_t residentWithGames = residentBytes();
  const size_t peakAfterLoad = residentBytes("VmHWM:");

  // Scratch directory and the learner's output file.
  std::string name =
      (std::filesystem::temp_directory_path() / "learn_bench_XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a scratch directory\n");
    return 1;
  }
  std::filesystem::current_path(name);
  std::ofstream output("learn_output.txt");
  std::streambuf* console = std::cout.rdbuf(output.rdbuf());

  // The three learning steps, as the learning run calls them.
  double harvest = 0.0, treeSeconds = 0.0, fitting = 0.0;
  size_t samples[PositionTypeCount] = {};
  size_t residentBeforeHarvest = 0, residentWithSamples = 0, rawBytes = 0;
  size_t indexBytes = 0, layoutBytes = 0, layoutSamples = 0, workBytes = 0;
  int32_t largestType = 6;
  size_t peakOfRun = 0;
  {
    Learner learner;
    learner.setThreadCount(threads);
    residentBeforeHarvest = residentBytes();
    harvest = timed([&] { learner.processGames(games); });
    residentWithSamples = residentBytes();
    rawBytes = rawSampleBytes(learner);
    if (trees) treeSeconds = timed([&] { learner.buildAllPatternTrees(); });
    if (fit) fitting = timed([&] { learner.fitWeights(); });
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      samples[type] = learner.sampleStores[type].size();
      if (type >= 6 && samples[type] > samples[largestType]) largestType = type;
    }
    // The run's own peak, before the index is made again to be measured.
    peakOfRun = residentBytes("VmHWM:");
    if (fit) {
      Evaluator& model = learner.model;
      model.classifyPosition(largestType, true);
      model.prepareWalks(learner.sampleStores[largestType]);
      indexBytes = model.walks.heapBytes();
      workBytes = model.walks.workBytes();
      layoutBytes = model.walks.laidOutBytes();
      layoutSamples = model.walks.laidOutSamples();
      model.releaseWalks();
    }
  }
  std::cout.flush();
  std::cout.rdbuf(console);

  // Figures.
  size_t total = 0;
  std::printf("threads: %zu\n", threads);
  std::printf("games: %d\ntext bytes: %zu\nsamples per type:", games.size(),
              textBytes);
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    std::printf(" %d:%zu", type, samples[type]);
    total += samples[type];
  }
  const double learning = harvest + treeSeconds + fitting;
  std::printf("\nsamples: %zu\n", total);
  std::printf(
      "load s: %.3f\nharvest s: %.3f\ntrees s: %.3f\nfitting s: %.3f\n"
      "learning s: %.3f\n",
      load, harvest, treeSeconds, fitting, learning);
  const size_t gameBytes = residentWithGames - residentAtStart;
  const size_t sampleBytes = residentWithSamples - residentBeforeHarvest;
  std::printf("game bytes: %zu\nbytes per game: %.0f\n", gameBytes,
              games.size() ? double(gameBytes) / games.size() : 0.0);
  std::printf(
      "peak after loading over text: %.2f\n",
      textBytes ? double(peakAfterLoad - residentAtStart) / textBytes : 0.0);
  std::printf("sample bytes: %zu\nbytes per sample: %.0f\n", sampleBytes,
              total ? double(sampleBytes) / total : 0.0);
  std::printf("samples over raw size: %.2f\n",
              rawBytes ? double(sampleBytes) / rawBytes : 0.0);
  if (fit) {
    std::printf("largest type: %d\nwalk index bytes: %zu\n", largestType,
                indexBytes);
    std::printf("laid-out walk bytes: %zu\n", layoutBytes);
    std::printf("thread share bytes: %zu\n", workBytes);
    std::printf("samples laid out: %zu of %zu\n", layoutSamples,
                samples[largestType]);
  }
  std::printf("peak bytes: %zu\n", peakOfRun);
  std::printf("output and network.dat in %s\n", name.c_str());
  return 0;
}
