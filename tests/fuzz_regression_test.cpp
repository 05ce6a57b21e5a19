// Replays the fuzz corpora and every saved fuzz finding through the same
// entry code the fuzzers run, so that an ordinary sanitizer build repeats
// them in seconds. A broken invariant aborts the program, and the last
// "input:" line written to standard error names the input that broke it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"

static const std::filesystem::path fuzzDirectory =
    std::filesystem::path(MARROWDALE_SOURCE_DIR) / "fuzz";

// The regular files of a folder in name order; none when it is absent.
static std::vector<std::filesystem::path> filesIn(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path directory = fuzzDirectory / folder;
  if (!std::filesystem::is_directory(directory)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

static std::vector<uint8_t> bytesOf(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(input),
          std::istreambuf_iterator<char>()};
}

using Target = int32_t (*)(const uint8_t*, size_t);

// Runs the target over every file of the folder; returns the sum of what
// it reports (moves decoded or made).
static int32_t runOver(const std::string& folder, Target target) {
  int32_t total = 0;
  for (const std::filesystem::path& file : filesIn(folder)) {
    std::cerr << "input: " << file.string() << '\n';
    const std::vector<uint8_t> bytes = bytesOf(file);
    total += target(bytes.data(), bytes.size());
  }
  return total;
}

// The seed games are real games: a reader or board that silently dropped
// their moves would leave the fuzzers exploring nothing.
TEST(FuzzCorpus, LoadCorpusDecodesItsGames) {
  ASSERT_FALSE(filesIn("corpus/load").empty());
  EXPECT_GT(runOver("corpus/load", runLoadTarget), 0);
}

TEST(FuzzCorpus, ReplayCorpusMakesMoves) {
  ASSERT_FALSE(filesIn("corpus/replay").empty());
  EXPECT_GT(runOver("corpus/replay", runReplayTarget), 0);
}

TEST(FuzzCorpus, NetworkCorpusLoadsLearntNodes) {
  ASSERT_FALSE(filesIn("corpus/network").empty());
  EXPECT_GT(runOver("corpus/network", runNetworkTarget), 0);
}

TEST(FuzzCorpus, WordsCorpusComparesPositions) {
  ASSERT_FALSE(filesIn("corpus/words").empty());
  EXPECT_GT(runOver("corpus/words", runWordsTarget), 0);
}

TEST(FuzzCorpus, PositionCorpusChecksPositions) {
  ASSERT_FALSE(filesIn("corpus/position").empty());
  EXPECT_GT(runOver("corpus/position", runPositionTarget), 0);
}

TEST(FuzzCorpus, UciCorpusSearches) {
  ASSERT_FALSE(filesIn("corpus/uci").empty());
  EXPECT_GT(runOver("corpus/uci", runUciTarget), 0);
}

TEST(FuzzCorpus, EvalCorpusEvaluatesPositions) {
  ASSERT_FALSE(filesIn("corpus/eval").empty());
  EXPECT_GT(runOver("corpus/eval", runEvalTarget), 0);
}

// The tool target runs the tool's subcommands, whose learner and replayer
// release the process-wide board that the other targets keep: it runs in
// a child process of its own, started afresh (not forked from this one,
// whose board the other targets have used), which ends with status 0 when
// every input ran clean and `holds` is true of the figures it reported.
using ToolFigures = bool (*)(int32_t nodes, int32_t games);

[[noreturn]] static void runToolInputs(const std::string& folder,
                                       ToolFigures holds) {
  int32_t nodes = 0;
  int32_t games = 0;
  for (const std::filesystem::path& file : filesIn(folder)) {
    std::cerr << "input: " << file.string() << '\n';
    const std::vector<uint8_t> bytes = bytesOf(file);
    const int32_t read = runToolTarget(bytes.data(), bytes.size());
    (!bytes.empty() && bytes[0] % 2 == 0 ? nodes : games) += read;
  }
  // exit, not _Exit: the target's folders go with the static objects.
  std::exit(holds(nodes, games) ? 0 : 1);
}

static void runToolTargetApart(const std::string& folder, ToolFigures holds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runToolInputs(folder, holds), testing::ExitedWithCode(0), "");
}

// The tool's seeds hold weight files with nodes and PGN files with games.
TEST(FuzzCorpus, ToolCorpusReadsNodesAndGames) {
  ASSERT_FALSE(filesIn("corpus/tool").empty());
  runToolTargetApart("corpus/tool", [](int32_t nodes, int32_t games) {
    return nodes > 0 && games > 0;
  });
}

TEST(FuzzRegressions, SavedToolFindingsRunClean) {
  runToolTargetApart("regressions/tool", [](int32_t, int32_t) { return true; });
}

// Every saved PGN finding goes through both game targets: a crash found by one
// fuzzer often lies in code the other reaches too.
TEST(FuzzRegressions, SavedFindingsRunClean) {
  runOver("regressions", runLoadTarget);
  runOver("regressions", runReplayTarget);
  runOver("regressions/network", runNetworkTarget);
  runOver("regressions/eval", runEvalTarget);
  runOver("regressions/words", runWordsTarget);
  runOver("regressions/position", runPositionTarget);
  runOver("regressions/uci", runUciTarget);
}

// Each token-stream start position is a legal position the board accepts,
// and a plain opening move is played from each (the first byte picks it).
TEST(FuzzCorpus, EveryTokenStreamStartPositionTakesAMove) {
  struct Case {
    uint8_t selector;
    std::string moves;
  };
  const std::vector<Case> cases = {
      {0, "e4"},   {1, "a3"},  {2, "b8=N"}, {3, "Qa4"},
      {4, "c8=Q"}, {5, "Ra5"}, {6, "b4"},   {7, "Kd5"},
  };
  ASSERT_EQ(static_cast<int32_t>(cases.size()), replayStartPositionCount());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    std::vector<uint8_t> bytes = {c.selector};
    bytes.insert(bytes.end(), c.moves.begin(), c.moves.end());
    EXPECT_EQ(runReplayTarget(bytes.data(), bytes.size()), 1);
  }
}
