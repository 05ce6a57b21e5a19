// The evaluator library's game positions: legal moves against published
// perft counts, FEN text in and out, making and unmaking, move text in
// both notations, the end of a game, and the pieces' list order and
// castled kings that the evaluation reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "tests/PerftCounts.h"

using marrowdale::Colour;
using marrowdale::GamePosition;
using marrowdale::Kind;
using marrowdale::Move;
using marrowdale::MoveList;

namespace {

GamePosition fenOrFail(const std::string& fen) {
  std::string why;
  std::optional<GamePosition> game = GamePosition::fromFen(fen, &why);
  EXPECT_TRUE(game.has_value()) << fen << ": " << why;
  return game.value_or(GamePosition::start());
}

// Plays moves given in UCI text; fails the test at one that is not legal.
void play(GamePosition& game, const std::vector<std::string>& moves) {
  for (const std::string& text : moves) {
    const std::optional<Move> move = game.parseUci(text);
    ASSERT_TRUE(move.has_value()) << text << " in " << game.fen();
    game.make(*move);
  }
}

constexpr const char* kiwipete = publishedPerft::positions[1].fen;

}  // namespace

// The counts of the standard test positions to 700,000 paths, and positions
// that catch en-passant, castling and promotion faults; the deeper counts
// are in perft_deep_tests.
TEST(GamePosition, PerftGivesThePublishedCounts) {
  std::vector<publishedPerft::Case> cases = publishedPerft::casesUpTo(700000);
  cases.insert(cases.end(),
               {
                   // En passant that would bare the king along the rank, and
                   // one that takes the checking pawn.
                   {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", 1, 6},
                   {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", 1, 9},
                   // Castling rights won and lost in the tree, and promotions
                   // with and without a capture.
                   {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, 13744},
                   {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3, 9483},
               });
  for (const publishedPerft::Case& c : cases) {
    GamePosition game = fenOrFail(c.fen);
    EXPECT_EQ(game.perft(c.depth), c.count) << c.fen;
    EXPECT_EQ(game.fen(), fenOrFail(c.fen).fen()) << "perft changed " << c.fen;
  }
}

TEST(GamePosition, FenTextComesBackAsItWasRead) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {kiwipete, kiwipete},
      // Fields left out, and blanks between them.
      {"4k3/8/8/8/8/8/8/4K3 b", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},
      {"  4k3/8/8/8/8/8/8/4K3   w  -  -  7  42 ",
       "4k3/8/8/8/8/8/8/4K3 w - - 7 42"},
      // A right without its rook or king on its square is no right.
      {"4k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},
      // An en-passant square no pawn can take on is dropped; one it can
      // take on is kept.
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3",
       "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(fenOrFail(c.in).fen(), c.out) << c.in;
}

TEST(GamePosition, RefusesFenTextThatIsNoPosition) {
  struct Case {
    const char* fen;
    const char* reason;
  } cases[] = {
      {"", "fewer than 8 ranks"},
      {"4k3/8/8/8/8/8/8/4K3", "no side to move"},
      {"4k3/8/8/8/8/8/8/4K3 x", "not w or b"},
      {"4k3/8/8/8/8/8/8/8 w", "one king of each colour"},
      {"4k3/8/8/8/8/8/8/3KK3 w", "one king of each colour"},
      {"4k3/8/8/8/8/8/8/4K2P w", "first or last rank"},
      {"4k2R/8/8/8/8/8/8/4K3 w - - 0 1", "side not to move is in check"},
      {"4k3/8/8/8/8/8/8/4K3 w KX - 0 1", "castling rights"},
      {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "en-passant square"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "halfmove clock"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", "move number"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra", "after the move number"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(GamePosition::fromFen(c.fen, &why).has_value()) << c.fen;
    EXPECT_NE(why.find(c.reason), std::string::npos)
        << c.fen << ": " << why << ", not " << c.reason;
  }
}

// At every node of a small tree the key made move by move is the key of
// the same position set up anew, and unmaking every move gives back the
// position, its key and its evaluator's view.
TEST(GamePosition, MakeAndUnmakeKeepTheKeyAndRestoreThePosition) {
  struct Walk {
    static void visit(GamePosition& game, int depth, int& nodes) {
      ++nodes;
      const GamePosition fresh = *GamePosition::fromFen(game.fen());
      ASSERT_EQ(game.key(), fresh.key()) << game.fen();
      if (depth == 0) return;
      MoveList list;
      game.legalMoves(list);
      for (const Move move : list) {
        const std::string before = game.fen();
        const uint64_t key = game.key();
        game.make(move);
        visit(game, depth - 1, nodes);
        game.unmake();
        ASSERT_EQ(game.fen(), before) << game.uciText(move);
        ASSERT_EQ(game.key(), key) << game.uciText(move);
      }
    }
  };
  struct Case {
    const char* fen;
    int depth;
  } cases[] = {
      {kiwipete, 2},  // castling both ways, en passant, captures
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3},  // promotions
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", 2},
  };
  for (const Case& c : cases) {
    GamePosition game = fenOrFail(c.fen);
    int nodes = 0;
    Walk::visit(game, c.depth, nodes);
    EXPECT_GT(nodes, 800) << c.fen;
  }
  // A null move passes the turn and is taken back.
  GamePosition game = fenOrFail(kiwipete);
  const uint64_t key = game.key();
  game.makeNull();
  EXPECT_EQ(game.sideToMove(), marrowdale::Black);
  EXPECT_NE(game.key(), key);
  game.unmakeNull();
  EXPECT_EQ(game.key(), key);
  EXPECT_EQ(game.fen(), kiwipete);
}

TEST(GamePosition, WritesMovesInBothNotations) {
  struct Case {
    const char* fen;
    const char* uci;
    const char* san;
  } cases[] = {
      {GamePosition::startFen.data(), "e2e4", "e4"},
      {GamePosition::startFen.data(), "g1f3", "Nf3"},
      {kiwipete, "e1g1", "O-O"},
      {kiwipete, "e1c1", "O-O-O"},
      {kiwipete, "e5f7", "Nxf7"},
      {kiwipete, "d5e6", "dxe6"},
      {kiwipete, "c3b1", "Nb1"},
      {kiwipete, "f3f6", "Qxf6"},
      // Two knights on one rank, two rooks on one file, three queens.
      {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"},
      {"4k3/8/R7/8/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
      {"6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1", "a1c3", "Qa1c3"},
      {"6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1", "a5c3", "Q5c3"},
      {"6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1", "e1c3", "Qec3"},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", "d4e3",
       "dxe3"},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "g2h1q", "gxh1=Q"},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", "b7a8n", "bxa8=N"},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", "b7b8q", "b8=Q"},
      // Check and mate.
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4",
       "Qh4#"},
      {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "a1a8", "Ra8+"},
  };
  for (const Case& c : cases) {
    const GamePosition game = fenOrFail(c.fen);
    const std::optional<Move> move = game.parseUci(c.uci);
    ASSERT_TRUE(move.has_value()) << c.fen << " " << c.uci;
    EXPECT_EQ(game.sanText(*move), c.san) << c.fen << " " << c.uci;
    EXPECT_EQ(game.uciText(*move), c.uci);
    EXPECT_EQ(game.parseSan(c.san), move) << c.fen << " " << c.san;
  }
}

// Every legal move of positions full of captures, promotions and castling
// reads back from its own text in either notation.
TEST(GamePosition, ReadsBackEveryMoveItWrites) {
  for (const char* fen :
       {kiwipete, "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"}) {
    const GamePosition game = fenOrFail(fen);
    MoveList list;
    game.legalMoves(list);
    ASSERT_FALSE(list.empty());
    for (const Move move : list) {
      EXPECT_EQ(game.parseUci(game.uciText(move)), move) << fen;
      EXPECT_EQ(game.parseSan(game.sanText(move)), move)
          << fen << " " << game.sanText(move);
    }
  }
}

TEST(GamePosition, ReadsTheUsualVariantsOfMoveText) {
  struct Case {
    const char* fen;
    const char* text;
    const char* uci;  // empty: no move
  } cases[] = {
      {kiwipete, "0-0", "e1g1"},
      {kiwipete, "O-O-O+", "e1c1"},
      {kiwipete, "Nxf7!?", "e5f7"},
      {kiwipete, "Nf7", "e5f7"},  // the capture mark may be left out
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "gxh1Q", "g2h1q"},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "gxh1=q", "g2h1q"},
      // No such move, a move of two pieces, a promotion without its piece,
      // a pawn named as a piece, and no move at all.
      {kiwipete, "Nxe4", ""},
      {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nd2", ""},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", "b8", ""},
      {GamePosition::startFen.data(), "Pe4", ""},
      {GamePosition::startFen.data(), "e5", ""},
      {GamePosition::startFen.data(), "", ""},
      {GamePosition::startFen.data(), "O-O", ""},
      // A pawn's origin written out in full, as some writers do.
      {GamePosition::startFen.data(), "e2e4", "e2e4"},
  };
  for (const Case& c : cases) {
    const GamePosition game = fenOrFail(c.fen);
    const std::optional<Move> move = game.parseSan(c.text);
    if (std::string(c.uci).empty()) {
      EXPECT_FALSE(move.has_value()) << c.fen << " " << c.text;
    } else {
      EXPECT_EQ(move, game.parseUci(c.uci)) << c.fen << " " << c.text;
    }
  }
  // UCI text that names no legal move.
  const GamePosition start = GamePosition::start();
  for (const char* text :
       {"e2e5", "e7e8q", "e2e4q", "e2e4Q", "e2", "i2i4", "e2e4 ", "0000"})
    EXPECT_FALSE(start.parseUci(text).has_value()) << text;
}

TEST(GamePosition, TellsTheEndOfAGame) {
  // Mate and stalemate.
  GamePosition mated = fenOrFail(
      "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  MoveList list;
  mated.legalMoves(list);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(mated.inCheck());
  GamePosition stalemate = fenOrFail("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
  stalemate.legalMoves(list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(stalemate.inCheck());

  // Knights out and back twice: the start position stands a third time.
  GamePosition game = GamePosition::start();
  const std::vector<std::string> shuffle = {"g1f3", "g8f6", "f3g1", "f6g8"};
  EXPECT_EQ(game.repetitions(), 1);
  play(game, shuffle);
  EXPECT_EQ(game.repetitions(), 2);
  EXPECT_TRUE(game.repeatsWithin(4));
  EXPECT_FALSE(game.repeatsWithin(3));
  play(game, shuffle);
  EXPECT_EQ(game.repetitions(), 3);
  EXPECT_EQ(game.halfmoveClock(), 8);
  // A pawn move starts the count anew.
  play(game, {"e2e4"});
  EXPECT_EQ(game.repetitions(), 1);
  EXPECT_EQ(game.halfmoveClock(), 0);
  EXPECT_EQ(game.fullmoveNumber(), 5);

  struct Case {
    const char* fen;
    bool dead;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", true},
      {"4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", true},  // bishops on one colour
      {"3kb3/8/8/8/8/8/8/2B1K3 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", false},
      {"4kn2/8/8/8/8/8/8/4KB2 w - - 0 1", false},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fenOrFail(c.fen).insufficientMaterial(), c.dead) << c.fen;
}

// The evaluator sees each side's pieces in the learner's list order: the
// set-up's order, a taken piece leaving its place and a promoted piece
// taking its pawn's; and a king that castles is marked until the castling
// is taken back.
TEST(GamePosition, KeepsTheLearnersListOrderAndCastledKings) {
  auto squaresOf = [](const GamePosition& game, Colour colour) {
    std::vector<int> squares;
    const marrowdale::Position position = game.position();
    for (const marrowdale::Piece& piece : position.pieces(colour))
      squares.push_back(piece.square);
    return squares;
  };
  // The set-up order: king, pawns, rooks, bishops, knights, queens, each
  // kind from rank 1 up and from file h to file a.
  GamePosition game = fenOrFail("r3k3/1P6/8/8/8/8/P6P/R3K1NR w Qq - 0 1");
  EXPECT_EQ(squaresOf(game, marrowdale::White),
            (std::vector<int>{4, 15, 8, 49, 7, 0, 6}));
  play(game, {"b7a8q"});  // takes the rook; the queen takes the pawn's place
  EXPECT_EQ(squaresOf(game, marrowdale::White),
            (std::vector<int>{4, 15, 8, 56, 7, 0, 6}));
  EXPECT_EQ(game.position().pieces(marrowdale::White)[3].kind,
            marrowdale::Queen);
  EXPECT_EQ(squaresOf(game, marrowdale::Black), (std::vector<int>{60}));
  game.unmake();
  EXPECT_EQ(squaresOf(game, marrowdale::Black), (std::vector<int>{60, 56}));
  EXPECT_EQ(squaresOf(game, marrowdale::White),
            (std::vector<int>{4, 15, 8, 49, 7, 0, 6}));

  play(game, {"e1c1"});
  EXPECT_TRUE(game.hasCastled(marrowdale::White));
  EXPECT_TRUE(game.position().hasCastled(marrowdale::White));
  EXPECT_FALSE(game.position().hasCastled(marrowdale::Black));
  EXPECT_EQ(game.castlingRights(), 8);  // black's queen side alone
  game.unmake();
  EXPECT_FALSE(game.hasCastled(marrowdale::White));
  EXPECT_EQ(game.castlingRights(), 10);
}
