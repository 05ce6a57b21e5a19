// The reference search and its scorers: mates found at their distance,
// draws known, limits kept, the same answer for the same search, and the
// scores of the built-in evaluations, the small endings and the table's
// centipawn scale, and the table's guess from material.
#include "search/Search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "marrowdale/GamePosition.h"
#include "search/CentipawnScale.h"
#include "search/MaterialGuess.h"

using namespace marrowdale;

namespace {

const std::string sourceDir = MARROWDALE_SOURCE_DIR;

GamePosition fenOrFail(const std::string& fen) {
  std::string why;
  std::optional<GamePosition> game = GamePosition::fromFen(fen, &why);
  EXPECT_TRUE(game.has_value()) << fen << ": " << why;
  return game.value_or(GamePosition::start());
}

Weights goldenWeights() {
  return *Weights::fromFile(sourceDir + "/tests/golden/learn_run.dat");
}

SearchLimits nodes(uint64_t count) {
  SearchLimits limits;
  limits.nodes = count;
  return limits;
}

}  // namespace

// Mates in one, two and three, with every scorer: the search plays the
// mating move and reports the mate's distance in moves.
TEST(Search, FindsMatesAtTheirDistance) {
  struct Case {
    const char* fen;
    const char* move;  // the only mating move
    int mateIn;
  } cases[] = {
      {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
       "h5f7", 1},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 1},
      // Back rank: one rook is given up, the other mates.
      {"3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "e2e8", 2},
      // Mated in one whatever it does: the defender's score says so.
      {"3rR1k1/5ppp/8/8/8/8/5PPP/4R1K1 b - - 1 1", "", -1},
  };
  for (int which = 0; which < 3; ++which) {
    Search search(which == 0   ? materialScorer()
                  : which == 1 ? pieceSquareScorer()
                               : tableScorer(goldenWeights(), 1.0),
                  4);
    for (const Case& c : cases) {
      GamePosition game = fenOrFail(c.fen);
      const SearchReport report = search.run(game, nodes(200000));
      EXPECT_TRUE(report.isMate()) << c.fen << ": " << report.score;
      EXPECT_EQ(report.mateIn(), c.mateIn) << c.fen;
      if (*c.move != 0) {
        EXPECT_EQ(game.uciText(report.best()), c.move) << c.fen;
      }
      EXPECT_EQ(game.fen(), fenOrFail(c.fen).fen()) << "the search changed it";
    }
  }
}

TEST(Search, KnowsDrawsAndTheEndOfTheGame) {
  Search search(materialScorer(), 4);
  // Stalemate and mate leave no move to report.
  for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
                          "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w "
                          "KQkq - 1 3"}) {
    GamePosition game = fenOrFail(fen);
    EXPECT_FALSE(search.run(game, nodes(1000)).best()) << fen;
  }
  // A lone minor piece and bishops on one colour are draws.
  for (const char* fen :
       {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", "4kb2/8/8/8/8/8/8/2B1K3 b - - 0 1"}) {
    GamePosition game = fenOrFail(fen);
    EXPECT_EQ(search.run(game, nodes(20000)).score, 0) << fen;
  }
  // A queen down, white can go back to a position the game has seen: the
  // search takes that draw.
  GamePosition game = fenOrFail("4k3/8/8/8/8/8/q7/4K1N1 w - - 0 1");
  for (const char* move : {"g1f3", "e8e7", "f3g1", "e7e8"})
    game.make(*game.parseUci(move));
  const SearchReport report = search.run(game, nodes(50000));
  EXPECT_EQ(game.uciText(report.best()), "g1f3");
  EXPECT_EQ(report.score, 0);
}

// Nodes and depth limit a search; the same search after newGame() gives
// the same move, score and nodes; a stop ends an infinite one.
TEST(Search, KeepsItsLimitsAndRepeatsItself) {
  const char* fen =
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  Search search(tableScorer(goldenWeights(), 1.0), 4);
  GamePosition game = fenOrFail(fen);
  const SearchReport first = search.run(game, nodes(30000));
  EXPECT_LE(first.nodes, 30000u);
  EXPECT_GT(first.nodes, 29000u);
  EXPECT_TRUE(game.isLegal(first.best()));
  search.newGame();
  const SearchReport again = search.run(game, nodes(30000));
  EXPECT_EQ(again.best(), first.best());
  EXPECT_EQ(again.score, first.score);
  EXPECT_EQ(again.nodes, first.nodes);
  EXPECT_EQ(again.pv, first.pv);

  SearchLimits depth;
  depth.depth = 3;
  int iterations = 0;
  const SearchReport shallow =
      search.run(game, depth, [&](const SearchReport& report) {
        EXPECT_EQ(report.depth, ++iterations);
        EXPECT_FALSE(report.pv.empty());
      });
  EXPECT_EQ(shallow.depth, 3);
  EXPECT_EQ(iterations, 3);

  // A principal variation is a line of legal moves.
  GamePosition line = game;
  for (const Move move : first.pv) {
    ASSERT_TRUE(line.isLegal(move)) << line.fen();
    line.make(move);
  }

  std::atomic<bool> stop{false};
  SearchLimits forever;
  forever.infinite = true;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  const SearchReport stopped = search.run(game, forever, {}, &stop);
  stopper.join();
  EXPECT_TRUE(game.isLegal(stopped.best()));
  EXPECT_EQ(game.fen(), fen);
}

TEST(Search, BuiltInScorersScoreTheSideToMove) {
  struct Case {
    const char* fen;
    int material;  // for the side to move
  } cases[] = {
      {GamePosition::startFen.data(), 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1", -900},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR b KQkq - 0 1", 900},
      {"4k3/8/8/8/8/8/PP6/R3K3 w - - 0 1", 700},
  };
  for (const Case& c : cases) {
    const GamePosition game = fenOrFail(c.fen);
    EXPECT_EQ(materialScorer()->score(game), c.material) << c.fen;
  }
  // The textbook tables: the start position is even; a knight in the
  // centre is worth more than one on the rim, and a castled king more
  // than one in the middle.
  auto pst = pieceSquareScorer();
  EXPECT_EQ(pst->score(GamePosition::start()), 0);
  EXPECT_GT(
      pst->score(fenOrFail("4k3/pppppppp/8/8/3N4/8/PPPPPPPP/4K3 w - - 0 1")),
      pst->score(fenOrFail("4k3/pppppppp/8/8/N7/8/PPPPPPPP/4K3 w - - 0 1")));
  EXPECT_GT(
      pst->score(fenOrFail("r2qk3/pppppppp/8/8/8/8/PPPPPPPP/R2Q2K1 w - - 0 1")),
      pst->score(fenOrFail("r2qk3/pppppppp/8/8/8/8/PPPPPPPP/R2QK3 w - - 0 1")));
}

// The small endings: the side with the material is far ahead, the more
// the nearer the bare king is to the edge (or, with bishop and knight, to
// the corner of the bishop's colour); pawns count more as they advance.
TEST(Search, SmallEndingsDriveTheBareKing) {
  auto score = [](const char* fen) {
    const GamePosition game = fenOrFail(fen);
    return smallEndingScore(game, positionType(game.position()));
  };
  struct Case {
    const char* better;
    const char* worse;
  } cases[] = {
      // King and rook (type 0): bare king on the edge, then in the centre.
      {"3k4/8/3K4/8/8/8/8/7R w - - 0 1", "8/8/8/3k4/8/8/3K4/7R w - - 0 1"},
      // King and queen (type 2).
      {"k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "8/8/8/4k3/8/8/1K6/7Q w - - 0 1"},
      // Bishop and knight (type 5), a dark bishop: a1 beats a8.
      {"8/8/8/8/8/8/2K5/k1BN4 w - - 0 1", "k7/8/8/8/8/8/2K5/2BN4 w - - 0 1"},
      // King and pawn (type 1) and pawns (type 4): further is better.
      {"4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"},
      {"4k3/p7/8/4P3/8/8/P7/4K3 w - - 0 1",
       "4k3/p7/8/8/8/4P3/P7/4K3 w - - 0 1"},
  };
  for (const Case& c : cases) {
    EXPECT_GT(score(c.better), score(c.worse)) << c.better << " / " << c.worse;
    EXPECT_GT(score(c.worse), 0) << c.worse;
  }
  // From the bare king's side the same positions are as bad.
  EXPECT_EQ(score("3k4/8/3K4/8/8/8/8/7R b - - 0 1"),
            -score("3k4/8/3K4/8/8/8/8/7R w - - 0 1"));
  EXPECT_GE(score("3k4/8/3K4/8/8/8/8/7R w - - 0 1"), 900);
}

TEST(Search, TablesGetACentipawnScale) {
  // An empty table has no sense of material: the fallback.
  const Weights empty = *Weights::fromArrays({}, {});
  const CentipawnScale none = centipawnScale(empty);
  EXPECT_EQ(none.slope, 0.0);
  EXPECT_TRUE(none.fallback);
  EXPECT_EQ(none.valuePerPawn, fallbackValuePerPawn);
  EXPECT_EQ(none.positions, 60);
  // A learned table values a piece taken away from the other side.
  const CentipawnScale learned = centipawnScale(goldenWeights());
  EXPECT_FALSE(learned.fallback);
  EXPECT_GT(learned.slope, minimumValuePerPawn);
  EXPECT_EQ(learned.valuePerPawn, learned.slope);
  // Its scorer gives a position's V in those units.
  const GamePosition game = fenOrFail(
      "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 w - - 3 9");
  const double value = evaluate(goldenWeights(), game.position());
  EXPECT_EQ(tableScorer(goldenWeights(), learned.valuePerPawn)->score(game),
            int(std::lround(value * 100.0 / learned.valuePerPawn)));
}

// The table's guess from material: the same for every measurement and
// every copy of a scorer, none for the scorers that are cheap already,
// and the table's score within the guess's margin at nearly every
// position a search asks it about.
TEST(Search, GuessesTheTableFromMaterial) {
  const GamePosition start = GamePosition::start();
  EXPECT_EQ(materialScorer()->guess(start).margin, 0);
  EXPECT_EQ(pieceSquareScorer()->guess(start).margin, 0);

  auto table = tableScorer(goldenWeights(), 1.0);
  const MaterialGuess once = MaterialGuess::measure(*table);
  const MaterialGuess twice = MaterialGuess::measure(*table->clone());
  for (int type = 0; type < PositionTypeCount; ++type) {
    const MaterialGuess::Line &a = once.line(type), &b = twice.line(type);
    EXPECT_EQ(a.slope, b.slope) << type;
    EXPECT_EQ(a.offset, b.offset) << type;
    EXPECT_EQ(a.margin, b.margin) << type;
    EXPECT_EQ(a.positions, b.positions) << type;
    if (type < 6) {
      EXPECT_EQ(a.margin, 0) << "no guess in small endings";
    }
  }
  for (int type = 7; type < PositionTypeCount; ++type) {
    EXPECT_GT(once.line(type).margin, 0) << type;
    EXPECT_GT(once.line(type).slope, 0.0) << type << ": material counts";
  }
  const GamePosition middlegame = fenOrFail(
      "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 w - - 3 9");
  const ScoreGuess guess = table->guess(middlegame);
  EXPECT_EQ(guess.margin, once.line(middlegame.positionType()).margin);
  EXPECT_EQ(table->clone()->guess(middlegame).score, guess.score);
  EXPECT_EQ(table->clone()->guess(middlegame).margin, guess.margin);

  // A scorer that checks every guess the search asks for against the
  // table's score.
  class Checked : public Scorer {
   public:
    explicit Checked(std::unique_ptr<Scorer> table) : table(std::move(table)) {}
    int score(const GamePosition& game) override { return table->score(game); }
    ScoreGuess guess(const GamePosition& game) const override {
      const ScoreGuess guess = table->guess(game);
      if (guess.margin > 0) {
        ++asked;
        within += std::abs(table->score(game) - guess.score) <= guess.margin;
      }
      return guess;
    }
    std::unique_ptr<Scorer> clone() const override { return nullptr; }
    mutable int asked = 0, within = 0;

   private:
    std::unique_ptr<Scorer> table;
  };
  auto checked = std::make_unique<Checked>(tableScorer(goldenWeights(), 1.0));
  const Checked& counts = *checked;
  Search search(std::move(checked), 4);
  for (const char* fen :
       {"r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 w - - 3 9",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "2r2rk1/pp2bppp/4pn2/3p4/3P4/2N1PN2/PP3PPP/2R2RK1 w - - 0 16"}) {
    GamePosition game = fenOrFail(fen);
    search.newGame();
    search.run(game, nodes(20000));
  }
  EXPECT_GT(counts.asked, 1000);
  EXPECT_GE(counts.within, 0.99 * counts.asked)
      << counts.within << " of " << counts.asked;
}
