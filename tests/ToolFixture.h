// What the tests of the companion tool share: the tool run as a user runs
// it, in a fresh working directory, the golden run's files, and weight
// files written and read node by node.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "board/Piece.h"
#include "eval/BitNames.h"
#include "eval/DurableFile.h"
#include "eval/Evaluator.h"
#include "eval/TreeWalk.h"
#include "learn/Learner.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"
#include "tests/PerftCounts.h"
#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"
#include "tests/WorkedWords.h"
#include "tool/LearnProgress.h"
#include "tool/ToolFiles.h"

using Json = nlohmann::json;

inline const std::string sourceDir = MARROWDALE_SOURCE_DIR;
inline const std::string goldenDir = sourceDir + "/tests/golden/";
inline const std::string learnedTable = goldenDir + "learn_run.dat";

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The tool run in a fresh working directory.
class ToolTest : public InWorkDir {
 protected:
  RunResult tool(const std::vector<std::string>& arguments) {
    return runProgram("marrowdale", arguments, "", workDir, size_t{256} << 20);
  }
};

// --- Weight files, as the tests write and read them -------------------------

// A node as network.dat keeps it, with the tree it belongs to.
struct FileNode {
  int32_t type;
  int32_t kind;
  uint32_t pattern;
  uint32_t childBits;
  uint32_t weightBits;
  uint32_t subtreeSize;
  bool operator==(const FileNode&) const = default;
};

inline void appendWord(std::string& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>(word >> (8 * i)));
}

inline uint32_t wordAt(const std::string& bytes, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i)
    word = word << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return word;
}

// The file the utility writes for these nodes: kinds outer, types inner,
// every tree after its type item, then the end item.
inline std::string fileOf(const std::vector<FileNode>& nodes) {
  std::string bytes;
  appendWord(bytes, 1);
  for (int32_t kind = 0; kind < 6; ++kind) {
    for (uint32_t word : {0u, 0u, static_cast<uint32_t>(kind)})
      appendWord(bytes, word);
    for (int32_t type = 0; type < 14; ++type) {
      for (uint32_t word : {0u, 1u, static_cast<uint32_t>(type)})
        appendWord(bytes, word);
      for (const FileNode& node : nodes)
        if (node.type == type && node.kind == kind)
          for (uint32_t word : {node.pattern, node.childBits, node.weightBits,
                                node.subtreeSize})
            appendWord(bytes, word);
    }
  }
  appendWord(bytes, 0);
  appendWord(bytes, 2);
  return bytes;
}

// The nodes of a whole file, read item by item.
inline std::vector<FileNode> nodesOf(const std::string& bytes) {
  std::vector<FileNode> nodes;
  int32_t type = 0, kind = 0;
  size_t offset = 4;
  while (offset + 8 <= bytes.size()) {
    const uint32_t first = wordAt(bytes, offset);
    if (first == 0) {
      const uint32_t command = wordAt(bytes, offset + 4);
      if (command == 2) break;
      (command == 0 ? kind : type) =
          static_cast<int32_t>(wordAt(bytes, offset + 8));
      offset += 12;
      continue;
    }
    nodes.push_back(FileNode{type, kind, first, wordAt(bytes, offset + 4),
                             wordAt(bytes, offset + 8),
                             wordAt(bytes, offset + 12)});
    offset += 16;
  }
  return nodes;
}

inline const std::string emptyTable = fileOf({});

// A small hand-made tree: one knight root {4} with two children {4, 17}
// and {4, 22}, in type 9.
inline const std::vector<FileNode> smallTree = {
    {9, 1, 1u << 4, (1u << 17) | (1u << 22), 0x3f800000u, 3},  // 1.0
    {9, 1, (1u << 4) | (1u << 17), 0, 0xbf000000u, 1},         // -0.5
    {9, 1, (1u << 4) | (1u << 22), 0, 0x40400000u, 1},         // 3.0
};

// --- What several commands' tests use ----------------------------------

inline const std::string start =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The learner's own harvest of the games of a file, without reading a
// weight file; with keepOrigins, every sample's game and ply too.
inline std::unique_ptr<Learner> harvestOf(const std::string& pgn,
                                          bool keepOrigins = false) {
  GameStore games;
  EXPECT_TRUE(games.load(pgn)) << pgn;
  Evaluator::networkLoaded = true;
  auto learner = std::make_unique<Learner>();
  learner->keepOrigins = keepOrigins;
  testing::internal::CaptureStdout();
  learner->processGames(games);
  testing::internal::GetCapturedStdout();
  return learner;
}

// The mean squared target of every type's samples in the games: the
// error of the empty table, whose values are all 0, found here from the
// learner's own harvest.
inline std::vector<double> emptyTableErrorsOf(const std::string& pgn) {
  const std::unique_ptr<Learner> learner = harvestOf(pgn);
  std::vector<double> errors(14, 0.0);
  for (int32_t type = 0; type < 14; ++type) {
    const SampleStore& store = learner->sampleStores[type];
    for (const Sample& sample : store) {
      const double target = static_cast<float>(sample.target);
      errors[type] += target * target;
    }
    if (!store.empty()) errors[type] /= static_cast<double>(store.size());
  }
  return errors;
}

// Relative nearness, for figures summed in another order.
inline void expectClose(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 1e-9 * (1.0 + std::fabs(expected)));
}
