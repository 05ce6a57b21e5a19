// Deep perft counts against published figures; slow, so run on demand
// (ctest -L deep) rather than with the unit tests.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "board/Perft.h"
#include "marrowdale/GamePosition.h"
#include "tests/BoardFixture.h"
#include "tests/PerftCounts.h"
#include "tool/PerftPosition.h"

// The learner's board on the standard positions to 5 million paths.
TEST_F(BoardTest, PerftDeep) {
  for (const publishedPerft::Case& c : publishedPerft::casesUpTo(5000000)) {
    setUpFen(c.fen);
    EXPECT_EQ(perft(*board, c.depth), c.count) << c.fen;
  }
}

struct PerftCase {
  const char* fen;
  int32_t depth;
  uint64_t count;
};

// Published counts of positions that catch castling, check and en-passant
// faults: an en-passant capture that would leave the king in check, one
// that gives check, castling that gives check, rights lost in the search,
// promotions with check and stalemate.
constexpr PerftCase trickyCases[] = {
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 6, 1134888},
    {"8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 6, 1015133},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 6, 1440467},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 6, 661072},
    {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 6, 803711},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 4, 1274206},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 4, 1720476},
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 6, 3821001},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 5, 1004658},
    {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 6, 217342},
    {"8/P1k5/K7/8/8/8/8/8 w - - 0 1", 6, 92683},
    {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", 6, 2217},
    {"8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 7, 567584},
    {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 5, 7594526},
};

// The tricky positions, set up with the FEN's castling rights and
// en-passant square as marrowdale perft sets them up.
TEST(PerftPositionDeep, CountsThePublishedPositions) {
  for (const PerftCase& c : trickyCases) {
    PerftPosition position;
    position.setUpFen(c.fen);
    EXPECT_EQ(perft(position, c.depth), c.count) << c.fen;
  }
}

// The evaluator library's legal move generator on the standard test
// positions at the depths the published tables give, and on the positions
// above that catch en-passant, castling and promotion faults.
TEST(GamePositionDeep, CountsThePublishedPositions) {
  // The standard positions to 200 million paths.
  std::vector<PerftCase> cases(std::begin(trickyCases), std::end(trickyCases));
  for (const publishedPerft::Case& c : publishedPerft::casesUpTo(200000000))
    cases.push_back({c.fen, c.depth, c.count});
  cases.push_back({"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 5, 3605103});
  for (const PerftCase& c : cases) {
    std::optional<marrowdale::GamePosition> game =
        marrowdale::GamePosition::fromFen(c.fen);
    ASSERT_TRUE(game.has_value()) << c.fen;
    EXPECT_EQ(game->perft(c.depth), c.count) << c.fen;
  }
}
