// Weight files judged alike by every reader: the learner's load, the
// companion tool and the evaluator library, one table of files through
// all three. The learner starts from what it can; the tool and the
// library take only whole files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "eval/WeightTable.h"
#include "marrowdale/Evaluation.h"
#include "tests/WeightFileBytes.h"
#include "tool/Tool.h"
#include "tool/WeightFile.h"

namespace {

using namespace weight_file_bytes;

std::string replaced(std::string bytes, size_t at, uint32_t word) {
  return bytes.replace(at, 4, wordsOf({word}));
}

std::string inserted(std::string bytes, size_t at,
                     const std::vector<uint32_t>& words) {
  return bytes.insert(at, wordsOf(words));
}

}  // namespace

TEST(WeightFileJudge, EveryReaderJudgesDamagedFilesAlike) {
  const std::string whole = tableWith(threeNodes);
  const size_t end = whole.size() - 8;  // the end item
  struct Case {
    const char* what;
    std::string bytes;
    NetworkRead::Status learner;  // what the learner's load comes to
    size_t learnerNodes;          // and the nodes it starts from
    std::string fault;            // why it is not whole; empty: whole
    std::string damage = "";      // what the learner says is damaged
  };
  const std::string deeper =
      "tree of type 9, kind 1 deeper than 32 levels, one for each bit of a "
      "word";
  const std::string kindNine = "piece kind 9 selected at byte 4";
  const std::string typeFourteen = "position type 14 selected at byte 16";
  const std::string subtreeZero =
      "node with subtree size 0 at byte " + std::to_string(knightTree);
  const std::string pastParent =
      "node with subtree size 3 reaching past the end of its parent's "
      "subtree at byte " +
      std::to_string(knightTree + 16);
  const Case cases[] = {
      {"whole", whole, NetworkRead::Loaded, 3, ""},
      {"no nodes", tableWith({}), NetworkRead::Loaded, 0, ""},
      {"a chain of 32 levels", tableWith(chain(32)), NetworkRead::Loaded, 32,
       ""},
      {"empty", "", NetworkRead::WrongVersion, 0, "no version word"},
      {"version 2", replaced(whole, 0, 2), NetworkRead::WrongVersion, 0,
       "version is not 1"},
      {"no end item", whole.substr(0, end), NetworkRead::Loaded, 3,
       "no end item: the file stops at byte " + std::to_string(end)},
      {"cut inside a node", whole.substr(0, knightTree + 4),
       NetworkRead::Loaded, 0,
       "item cut short at byte " + std::to_string(knightTree)},
      {"cut inside a command", whole.substr(0, end + 4), NetworkRead::Loaded, 3,
       "item cut short at byte " + std::to_string(end)},
      {"bytes after the end item", whole + "x", NetworkRead::Loaded, 3,
       "bytes after the end item at byte " + std::to_string(end)},
      {"an unknown command", inserted(whole, end, {0, 7}), NetworkRead::Loaded,
       3, "unknown command at byte " + std::to_string(end)},
      {"a chain of 33 levels", tableWith(chain(33)), NetworkRead::Loaded, 33,
       deeper},
      {"kind 9 selected", replaced(whole, 12, 9), NetworkRead::Damaged, 0,
       kindNine, kindNine},
      {"type 14 selected", replaced(whole, 24, 14), NetworkRead::Damaged, 0,
       typeFourteen, typeFourteen},
      {"subtree size 0", replaced(whole, knightTree + 12, 0),
       NetworkRead::Damaged, 0, subtreeZero, subtreeZero},
      {"a subtree past its parent's", replaced(whole, knightTree + 28, 3),
       NetworkRead::Damaged, 0, pastParent, pastParent},
      // The first fault in the file is what the tool and the library tell.
      {"an unknown command, then damage",
       replaced(inserted(whole, 4, {0, 7}), 20, 9), NetworkRead::Damaged, 0,
       "unknown command at byte 4", "piece kind 9 selected at byte 12"},
  };
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "weight-file-test.dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool isWhole = c.fault.empty();

    // The learner's load: what it starts from.
    WeightTable learner;
    const NetworkRead read = readNetworkBytes(c.bytes, learner);
    EXPECT_EQ(read.status, c.learner);
    EXPECT_EQ(learner.nodeCount(), c.learnerNodes);
    EXPECT_EQ(read.damage, c.damage);

    // The tool: whole or not, and why.
    std::ofstream(path, std::ios::binary) << c.bytes;
    WeightTable tool;
    const WeightFileState state = readWeightFile(path.string(), tool);
    EXPECT_EQ(state.whole(), isWhole);
    EXPECT_EQ(state.fault(), c.fault);
    EXPECT_EQ(tool.nodeCount(), c.learnerNodes);

    // The library: exactly the whole files, and the same reason.
    std::string why;
    const std::optional<marrowdale::Weights> weights =
        marrowdale::Weights::fromBytes(c.bytes, &why);
    EXPECT_EQ(weights.has_value(), isWhole) << why;
    if (weights) {
      EXPECT_EQ(weights->nodeCount(), c.learnerNodes);
    } else {
      const std::string prefix =
          c.learner == NetworkRead::WrongVersion ? "not a weight file: " : "";
      EXPECT_EQ(why, prefix + c.fault);
    }
  }
  std::filesystem::remove(path);
}

// Exported arrays go through the same tree checks, the depth included.
TEST(WeightFileJudge, ArraysDeeperThanAWordAreRefused) {
  uint32_t sizes[marrowdale::PositionTypeCount][marrowdale::KindCount] = {};
  for (const uint32_t levels : {32u, 33u}) {
    sizes[9][1] = levels;
    std::string why;
    const auto weights =
        marrowdale::Weights::fromArrays(chain(levels), sizes, &why);
    EXPECT_EQ(weights.has_value(), levels == 32) << why;
    if (!weights) {
      EXPECT_EQ(why,
                "tree of type 9, kind 1 deeper than 32 levels, one for each "
                "bit of a word");
    }
  }
}
