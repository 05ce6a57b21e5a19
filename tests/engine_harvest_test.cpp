// The words of every position the harvest takes, from the learner and from
// the evaluator library: the golden games in every run, and every PGN file
// of the shared data folder (built with ENGINE_ALL_DATA, label "data").
// At each sample the learner stores, the board still holds its position;
// the library describes that position from the board's piece lists, side
// to move and castled kings, and must give the sample's type, and the
// kind and word of every piece in the sample's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "learn/BoardPosition.h"
#include "learn/Learner.h"
#include "marrowdale/Evaluation.h"
#include "pgn/GameStore.h"
#include "tests/SharedData.h"
#include "tool/Tool.h"

namespace fs = std::filesystem;

// Swallows the harvest's progress dots.
class Silence : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

struct HarvestCount {
  int64_t games = 0;
  int64_t samples = 0;   // stored by the learner
  int64_t compared = 0;  // described by the library and found equal
  int64_t castled = 0;   // of them, with a castled king
};

// The first difference between the sample and the library's description;
// empty when there is none.
static std::string difference(const Sample& sample, int32_t type,
                              const marrowdale::Description& description) {
  if (description.type != type)
    return "type " + std::to_string(description.type) + " against " +
           std::to_string(type);
  if (description.ownCount != static_cast<int>(sample.ownFeatures().size()) ||
      description.count != static_cast<int>(sample.featureCount()))
    return "another number of pieces";
  int i = 0;
  for (const FeatureList side :
       {sample.ownFeatures(), sample.opponentFeatures()})
    for (const PieceFeature feature : side) {
      if (description.pieces[i].kind != feature.kind ||
          description.words[i] != feature.configuration)
        return "piece " + std::to_string(i) + " on square " +
               std::to_string(description.pieces[i].square) + ": word " +
               std::to_string(description.words[i]) + " against " +
               std::to_string(feature.configuration);
      ++i;
    }
  return std::string();
}

// Harvests the files as a learning run does and compares every sample.
static HarvestCount compareHarvest(const std::vector<std::string>& files) {
  GameStore games;
  for (const std::string& file : files) EXPECT_TRUE(games.load(file)) << file;
  HarvestCount count;
  count.games = games.size();
  Evaluator::networkLoaded = true;  // no network.dat: words need no weights
  Learner learner;
  learner.sampleTaken = [&](const Sample& sample) {
    ++count.samples;
    if (count.samples - count.compared > 1) return;  // stop at the first fault
    const int32_t type =
        static_cast<int32_t>(learner.currentStore - learner.sampleStores);
    try {
      const marrowdale::Position position = boardPosition().value();
      const std::string fault =
          difference(sample, type, marrowdale::describe(position));
      if (!fault.empty()) {
        ADD_FAILURE() << "sample " << count.samples << ": " << fault;
        return;
      }
      count.castled += position.hasCastled(marrowdale::White) ||
                       position.hasCastled(marrowdale::Black);
    } catch (const ToolError& error) {
      ADD_FAILURE() << "sample " << count.samples << ": " << error.what();
      return;
    }
    ++count.compared;
  };
  Silence silence;
  std::streambuf* console = std::cout.rdbuf(&silence);
  learner.processGames(games);
  std::cout.rdbuf(console);
  size_t stored = 0;
  for (const SampleStore& store : learner.sampleStores) stored += store.size();
  EXPECT_EQ(count.samples, static_cast<int64_t>(stored));
  return count;
}

static void report(const std::string& name, const HarvestCount& count) {
  std::cout << name << ": " << count.games << " games, " << count.compared
            << " harvested positions with the library's words, "
            << count.castled << " of them with a castled king\n";
}

#ifndef ENGINE_ALL_DATA
TEST(EngineHarvest, GoldenGamesHaveTheLearnersWords) {
  const HarvestCount count =
      compareHarvest({MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn"});
  report("learn_run.pgn", count);
  EXPECT_EQ(count.compared, count.samples);
  EXPECT_GT(count.samples, 400);
  EXPECT_GT(count.castled, 100);
}
#else
TEST(EngineHarvest, EveryDataFileHasTheLearnersWords) {
  const fs::path& folder = sharedDataFolder;
  if (!fs::is_directory(folder))
    GTEST_SKIP() << folder.string()
                 << " is absent: the harvest of the shared games is not "
                    "compared";
  const std::vector<fs::path> files = sharedPgnFiles();
  ASSERT_FALSE(files.empty());
  HarvestCount total;
  for (const fs::path& file : files) {
    const HarvestCount count = compareHarvest({file.string()});
    report(file.filename().string(), count);
    EXPECT_EQ(count.compared, count.samples) << file;
    total.games += count.games;
    total.samples += count.samples;
    total.compared += count.compared;
    total.castled += count.castled;
  }
  report("all files", total);
  EXPECT_GT(total.compared, 900000);
}
#endif
