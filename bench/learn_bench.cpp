// The whole learning over PGN files, timed phase by phase as the learning
// run calls them: loading, the harvest, the pattern trees and the fitting,
// with the memory each holds. The learner's own console output goes to
// learn_output.txt in a scratch directory, where network.dat is written
// too; only the figures reach the terminal, one "name: value" line each.
//
//   learn_bench [--harvest-only | --no-fitting] [--threads N] [--games N]
//               [file.pgn ...]
//
// --harvest-only stops after the harvest (for timing load and harvest as a
// whole process), --no-fitting after the trees (for slow builds such as the
// sanitizer build). --threads sets the learner's thread count (default 1).
// --games N learns from the first N games of the files alone, in order.
//
// The run is the utility's: the games keep only their moves, are let go
// after the harvest, and each type's samples after its fitting. Memory is
// measured two ways: the resident set the kernel reports (its peak reset
// before each type's fitting, so that each type's own peak shows), and the
// bytes each structure holds by its own count, which the extrapolation of
// scripts/bench.sh reads component by component:
//   game bytes         the game records after loading (their moves)
//   sample bytes       every sample store after the harvest
//   type T fitting     per trained type: the samples still held (those of
//                      the types not fitted yet, T's included), the walk
//                      index without its laid-out walks and the threads'
//                      shares, of that its distinct words' walks, the
//                      laid-out walks, the shares, the resident set and its
//                      peak during the type's fitting
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "bench/ThreadOption.h"
#include "learn/Learner.h"
#include "pgn/GameFile.h"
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

// Starts the kernel's peak of the resident set afresh from the resident
// set now; false where it cannot.
static bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// The learner's console, written to a file, with the peak of the resident
// set started afresh as each type's fitting begins (its heading line), when
// the type before has let its walks and its samples go.
class TypeHeadings : public std::streambuf {
 public:
  explicit TypeHeadings(std::streambuf* file) : file(file) {}
  bool peaksReset = true;

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    line.push_back(ch);
    if (ch == '\n') {
      if (line.rfind("Fitting weights of positiontype ", 0) == 0)
        peaksReset = resetPeak() && peaksReset;
      line.clear();
    }
    return file->sputc(ch);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i)
      if (overflow(traits_type::to_int_type(text[i])) == traits_type::eof())
        return i;
    return count;
  }
  int sync() override { return file->pubsync(); }

 private:
  std::streambuf* file;
  std::string line;
};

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

// The bytes of a file's text: its size, or for a packed file its text
// unpacked, read through once, untimed.
static size_t textBytesOf(const std::string& file) {
  GameFile text;
  if (!text.open(file)) return 0;
  if (text.packing() == Packing::plain) {
    std::error_code error;
    return static_cast<size_t>(std::filesystem::file_size(file, error));
  }
  static char chunk[1 << 16];
  size_t bytes = 0;
  for (std::streamsize count; (count = text.sgetn(chunk, sizeof chunk)) > 0;)
    bytes += static_cast<size_t>(count);
  return bytes;
}

// What one trained type's fitting holds.
struct TypeMemory {
  int32_t type = 0;
  size_t samples = 0;
  size_t held = 0;     // samples of this type and the types after it
  size_t index = 0;    // the walk index without layout and shares
  size_t words = 0;    // of that, the distinct words and their walks
  size_t laidOut = 0;  // the laid-out walks
  size_t laidOutSamples = 0;
  size_t shares = 0;  // the threads' shares
  size_t resident = 0;
  size_t peak = 0;
};

int main(int argc, char** argv) {
  // Games, read before the scratch directory is entered.
  std::vector<std::string> files;
  bool trees = true;
  bool fit = true;
  size_t threads = 1;
  long gameLimit = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--threads" && i + 1 < argc) {
      const std::optional<size_t> count =
          benchThreadCount("learn_bench", argv[++i]);
      if (!count) return 2;
      threads = *count;
    } else if (argument == "--games" && i + 1 < argc) {
      gameLimit = std::atol(argv[++i]);
      if (gameLimit < 1) {
        std::fprintf(stderr, "learn_bench: --games must be at least 1\n");
        return 2;
      }
    } else if (argument == "--no-fitting") {
      fit = false;
    } else if (argument == "--harvest-only") {
      trees = fit = false;
    } else if (argument.starts_with("--")) {
      std::fprintf(stderr,
                   "usage: learn_bench [--harvest-only | --no-fitting] "
                   "[--threads N] [--games N] [file.pgn ...]\n");
      return 2;
    } else {
      files.push_back(std::filesystem::absolute(argument).string());
    }
  }
  files = bench::filesOr(files, bench::annotatedGames);
  size_t textBytes = 0;
  for (const std::string& file : files) textBytes += textBytesOf(file);
  const size_t residentAtStart = residentBytes();
  GameStore games;
  games.keepText = false;
  bool allRead = true;
  const double load = timed([&] {
    for (const std::string& file : files) {
      if (gameLimit > 0 && games.size() >= gameLimit) break;
      if (!games.load(file)) {
        std::fprintf(stderr, "cannot read %s %s\n", file.c_str(),
                     games.loadFault().c_str());
        allRead = false;
      }
    }
  });
  // Figures of a part of the input would look like figures of all of it.
  if (!allRead) return 1;
  if (gameLimit > 0 && games.size() > gameLimit) {
    games.games.resize(static_cast<size_t>(gameLimit));
    games.gameOffsets.resize(static_cast<size_t>(gameLimit));
    games.games.shrink_to_fit();
  }
  const size_t gameBytes = games.heapBytes();
  const int32_t gameCount = games.size();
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
  TypeHeadings headings(output.rdbuf());
  std::streambuf* console = std::cout.rdbuf(&headings);

  // The three learning steps, as the learning run calls them.
  double harvest = 0.0, treeSeconds = 0.0, fitting = 0.0;
  size_t samples[PositionTypeCount] = {};
  size_t residentBeforeHarvest = 0, residentWithSamples = 0, rawBytes = 0;
  size_t storeBytes = 0;
  std::vector<TypeMemory> fitted;
  size_t peakOfRun = 0;
  bool peaksByType = false;
  {
    Learner learner;
    learner.setThreadCount(threads);
    learner.releaseFittedSamples = true;
    auto typeFitted = [&](int32_t type) {
      TypeMemory memory;
      memory.type = type;
      memory.samples = learner.sampleStores[type].size();
      for (int32_t later = type; later < PositionTypeCount; ++later)
        memory.held += learner.sampleStores[later].heapBytes();
      const WalkIndex& walks = learner.model.walks;
      memory.laidOut = walks.laidOutBytes();
      memory.laidOutSamples = walks.laidOutSamples();
      memory.shares = walks.workBytes();
      memory.words = walks.wordBytes();
      memory.index = walks.heapBytes() - memory.laidOut - memory.shares;
      memory.resident = residentBytes();
      memory.peak = residentBytes("VmHWM:");
      peakOfRun = std::max(peakOfRun, memory.peak);
      fitted.push_back(memory);
    };
    residentBeforeHarvest = residentBytes();
    harvest = timed([&] { learner.processGames(games); });
    games = GameStore();
    residentWithSamples = residentBytes();
    rawBytes = rawSampleBytes(learner);
    for (const SampleStore& store : learner.sampleStores)
      storeBytes += store.heapBytes();
    for (int32_t type = 0; type < PositionTypeCount; ++type)
      samples[type] = learner.sampleStores[type].size();
    if (trees) treeSeconds = timed([&] { learner.buildAllPatternTrees(); });
    peakOfRun = residentBytes("VmHWM:");
    // The learning run's fitWeights, with a look at each type's fitting
    // before its walks go.
    if (fit)
      fitting = timed([&] {
        learner.fitWeights([&](int32_t) { learner.fitCurrentType(); },
                           typeFitted);
      });
    peaksByType = headings.peaksReset;
    peakOfRun = std::max(peakOfRun, residentBytes("VmHWM:"));
  }
  std::cout.flush();
  std::cout.rdbuf(console);

  // Figures.
  size_t total = 0;
  std::printf("threads: %zu\n", threads);
  std::printf("games: %d\ntext bytes: %zu\nsamples per type:", gameCount,
              textBytes);
  int32_t largestType = 6;
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    std::printf(" %d:%zu", type, samples[type]);
    total += samples[type];
    if (isTrainedType(type) && samples[type] > samples[largestType])
      largestType = type;
  }
  const double learning = harvest + treeSeconds + fitting;
  std::printf("\nsamples: %zu\n", total);
  std::printf(
      "load s: %.3f\nharvest s: %.3f\ntrees s: %.3f\nfitting s: %.3f\n"
      "learning s: %.3f\n",
      load, harvest, treeSeconds, fitting, learning);
  std::printf("game bytes: %zu\nbytes per game: %.0f\n", gameBytes,
              gameCount ? double(gameBytes) / gameCount : 0.0);
  std::printf(
      "peak after loading over text: %.2f\n",
      textBytes ? double(peakAfterLoad - residentAtStart) / textBytes : 0.0);
  const size_t sampleResident = residentWithSamples - residentBeforeHarvest;
  std::printf("sample bytes: %zu\nsample resident bytes: %zu\n", storeBytes,
              sampleResident);
  std::printf("bytes per sample: %.0f\n",
              total ? double(storeBytes) / total : 0.0);
  std::printf("samples over raw size: %.2f\n",
              rawBytes ? double(storeBytes) / rawBytes : 0.0);
  for (const TypeMemory& memory : fitted) {
    std::printf(
        "type %d fitting: samples %zu held %zu index %zu words %zu laid-out "
        "%zu laid-out-samples %zu shares %zu resident %zu peak %zu\n",
        memory.type, memory.samples, memory.held, memory.index, memory.words,
        memory.laidOut, memory.laidOutSamples, memory.shares, memory.resident,
        peaksByType ? memory.peak : 0);
    if (memory.type != largestType) continue;
    std::printf("largest type: %d\nwalk index bytes: %zu\n", largestType,
                memory.index + memory.laidOut + memory.shares);
    std::printf("laid-out walk bytes: %zu\n", memory.laidOut);
    std::printf("thread share bytes: %zu\n", memory.shares);
    std::printf("samples laid out: %zu of %zu\n", memory.laidOutSamples,
                samples[largestType]);
  }
  std::printf("peak bytes: %zu\n", peakOfRun);
  std::printf("output and network.dat in %s\n", name.c_str());
  return 0;
}
