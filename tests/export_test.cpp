// A weight table exported by `marrowdale export` and compiled in, against
// the weight file it was exported from: the same nodes, and the same V to
// the bit for every position of the golden games. The header is written
// at build time from tests/golden/learn_run.dat.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "learn/BoardPosition.h"
#include "learned_table.h"
#include "marrowdale/Evaluation.h"
#include "pgn/GameStore.h"
#include "tool/PositionTrace.h"

static const std::string goldenDir = MARROWDALE_SOURCE_DIR "/tests/golden/";

static marrowdale::Weights fromFile() {
  std::string why;
  std::optional<marrowdale::Weights> weights =
      marrowdale::Weights::fromFile(goldenDir + "learn_run.dat", &why);
  EXPECT_TRUE(weights.has_value()) << why;
  return std::move(weights).value();
}

static marrowdale::Weights fromHeader() {
  std::string why;
  std::optional<marrowdale::Weights> weights = marrowdale::Weights::fromArrays(
      learned_table::nodeWords, learned_table::treeSizes, &why);
  EXPECT_TRUE(weights.has_value()) << why;
  return std::move(weights).value();
}

TEST(ExportedTable, HoldsTheNodesOfItsFile) {
  const marrowdale::Weights file = fromFile();
  const marrowdale::Weights header = fromHeader();
  ASSERT_GT(file.nodeCount(), 20000u);
  ASSERT_EQ(header.nodeCount(), file.nodeCount());
  using NodeWords = std::array<uint32_t, 4>;
  for (int type = 0; type < marrowdale::PositionTypeCount; ++type)
    for (int kind = 0; kind < marrowdale::KindCount; ++kind) {
      const auto a = header.tree(type, marrowdale::Kind(kind));
      const auto b = file.tree(type, marrowdale::Kind(kind));
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<NodeWords>(a[i]),
                  std::bit_cast<NodeWords>(b[i]));
    }
}

TEST(ExportedTable, EvaluatesAsItsFile) {
  const marrowdale::Weights file = fromFile();
  const marrowdale::Weights header = fromHeader();
  GameStore store;
  ASSERT_TRUE(store.load(goldenDir + "learn_run.pgn"));
  BoardSession session;
  int positions = 0, nonZero = 0;
  for (int32_t i = 0; GameRecord* game = store.gameAt(i); ++i) {
    session.model().setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    do {
      const marrowdale::Position position = boardPosition().value();
      const double expected = marrowdale::evaluate(file, position);
      ASSERT_EQ(std::bit_cast<uint64_t>(marrowdale::evaluate(header, position)),
                std::bit_cast<uint64_t>(expected));
      ++positions;
      nonZero += expected != 0.0;
    } while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        session.model().tryMove(fromRank, fromFile, toRank, toFile, kind,
                                promotion));
  }
  EXPECT_GT(positions, 500);
  EXPECT_GT(nonZero, 500);
}
