// Deep perft counts against published figures; slow, so run on demand
// (ctest -L deep) rather than with the unit tests.
#include <gtest/gtest.h>

#include "board/Perft.h"
#include "tests/BoardFixture.h"

TEST_F(BoardTest, PerftDeep) {
  struct Case {
    const char* fen;
    int32_t depth;
    uint64_t count;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4,
       4085603},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4,
       422333},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
  };
  for (const Case& c : cases) {
    setUpFen(c.fen);
    EXPECT_EQ(perft(*board, c.depth), c.count) << c.fen;
  }
}
