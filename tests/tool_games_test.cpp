// `marrowdale perft`, `replay` and `split`, and packed games read by every
// subcommand that reads games.
#include "tests/ToolFixture.h"

// --- perft -------------------------------------------------------------------

// Published perft counts, which follow the FEN's castling rights and
// en-passant square: the well-known positions 2 ("Kiwipete") to 6 of the
// standard tables, positions of the common perft suite in which castling
// rights are won and lost in the search, and one-ply positions chosen to
// catch castling, check and en-passant faults (among them a check that
// only an en-passant capture answers). Each at a depth that stays short
// under the sanitizers; the deep counts are in perft_deep_test.cpp.
TEST_F(ToolTest, PerftGivesThePublishedCounts) {
  struct Case {
    const char* fen;
    int32_t depth;
    uint64_t nodes;
  };
  std::vector<Case> cases;
  // Positions 2 to 6 to 100,000 paths, the fourth also mirrored.
  for (const publishedPerft::Case& c : publishedPerft::casesUpTo(100000, 1, 5))
    cases.push_back({c.fen, c.depth, c.count});
  cases.insert(
      cases.end(),
      {
          {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
           3, 9467},
          // Castling rights, one wing, both, and lost by a rook that moves.
          {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", 4, 7059},
          {"r3k3/1K6/8/8/8/8/8/8 w q - 0 1", 4, 3991},
          {"4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1", 4, 22180},
          {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, 13744},
          {"r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 0 1", 3, 14252},
          {"r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1", 3, 13607},
          // One ply.
          {"r6r/1b2k1bq/8/8/7B/8/8/R3K2R b KQ - 3 2", 1, 8},
          {"8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3", 1, 8},
          {"r1bqkbnr/pppppppp/n7/8/8/P7/1PPPPPPP/RNBQKBNR w KQkq - 2 2", 1, 19},
          {"r3k2r/p1pp1pb1/bn2Qnp1/2qPN3/1p2P3/2N5/PPPBBPPP/R3K2R b KQkq - 3 2",
           1, 5},
          {"2kr3r/p1ppqpb1/bn2Qnp1/3PN3/1p2P3/2N5/PPPBBPPP/R3K2R b KQ - 3 2", 1,
           44},
          {"rnb2k1r/pp1Pbppp/2p5/q7/2B5/8/PPPQNnPP/RNB1K2R w KQ - 3 9", 1, 39},
          {"2r5/3pk3/8/2P5/8/2K5/8/8 w - - 5 4", 1, 9},
          // Kings and rooks at home without rights: the king's 5 steps and the
          // rooks' 10 and 9 moves, no castling.
          {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", 1, 24},
      });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(c.depth));
    const RunResult result =
        tool({"perft", c.fen, std::to_string(c.depth), "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const Json count = Json::parse(result.output);
    EXPECT_EQ(count["nodes"].get<uint64_t>(), c.nodes);
    EXPECT_EQ(count["fen"], c.fen);
    EXPECT_EQ(count["depth"], c.depth);
  }
}

// divide splits the published count by first move, in text and JSON
// alike; castling is the king's two-file step, the en-passant capture the
// pawn's diagonal step onto the empty square.
TEST_F(ToolTest, PerftDivideSplitsTheCountByFirstMove) {
  struct Case {
    const char* fen;
    int32_t depth;
    uint64_t nodes;
    std::vector<std::string> among;  // first moves that must be there
  };
  const Case cases[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
       1,
       48,
       {"e1g1", "e1c1", "d5d6", "e5f7"}},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 2, 568, {"e8g8", "e8c8"}},
      {"8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3", 1, 8, {"c4d3"}},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
       2,
       496,
       {"g2h1q", "g2h1n", "g2h1b", "g2h1r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    const std::string depth = std::to_string(c.depth);
    const RunResult text = tool({"perft", c.fen, depth, "divide"});
    const RunResult json = tool({"perft", c.fen, depth, "divide", "--json"});
    ASSERT_EQ(text.exitStatus, 0) << text.errors;
    ASSERT_EQ(json.exitStatus, 0) << json.errors;
    const Json divided = Json::parse(json.output);
    std::string lines;
    uint64_t sum = 0;
    std::set<std::string> moves;
    for (const Json& move : divided["moves"]) {
      lines += move["move"].get<std::string>() + " " +
               std::to_string(move["nodes"].get<uint64_t>()) + "\n";
      sum += move["nodes"].get<uint64_t>();
      moves.insert(move["move"].get<std::string>());
    }
    EXPECT_EQ(text.output, lines + std::to_string(c.nodes) + "\n");
    EXPECT_EQ(divided["nodes"].get<uint64_t>(), c.nodes);
    EXPECT_EQ(sum, c.nodes);
    EXPECT_EQ(moves.size(), divided["moves"].size());  // each move once
    for (const std::string& move : c.among)
      EXPECT_EQ(moves.count(move), 1u) << move;
  }
}

// --- replay ------------------------------------------------------------------

// replay --json gives one JSON object per game and line, which says what
// the text says: the text rebuilt from the objects is the text printed.
TEST_F(ToolTest, ReplayJsonLinesSayWhatTheTextSays) {
  writeFile("games.pgn",
            "[Event \"mate\"]\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n"
            "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n1. O-O Kd7 0-1\n"
            "[Event \"refused\"]\n1. e4 e5 2. Ke3 *\n"
            "[Event \"cut\"]\n1. e4 e9 0-1\n");
  writeFile("unfinished.pgn", "[Event \"no result\"]\n1. d4 d5 2. c4\n");
  const std::vector<std::string> files = {"games.pgn", "unfinished.pgn"};
  std::vector<std::string> arguments = {"replay"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const RunResult text = tool(arguments);
  arguments.push_back("--json");
  const RunResult json = tool(arguments);
  ASSERT_EQ(text.exitStatus, 0) << text.errors;
  ASSERT_EQ(json.exitStatus, 0) << json.errors;

  std::string rebuilt;
  std::istringstream lines(json.output);
  int32_t games = 0, stopped = 0;
  for (std::string line; std::getline(lines, line); ++games) {
    const Json game = Json::parse(line);
    EXPECT_EQ(game["game"], games);
    rebuilt += "game " + std::to_string(game["game"].get<int32_t>()) +
               " result " + std::to_string(game["result"].get<int32_t>()) +
               "\nstart " + game["start"].get<std::string>() + "\n";
    for (const Json& position : game["positions"])
      rebuilt += position.get<std::string>() + "\n";
    if (game["stopped"].is_null()) continue;
    ++stopped;
    const Json& stop = game["stopped"];
    rebuilt += "stopped at token " +
               std::to_string(stop["token"].get<int32_t>()) + " '" +
               stop["text"].get<std::string>() +
               "': " + stop["reason"].get<std::string>() + "\n";
  }
  EXPECT_EQ(games, 5);
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(rebuilt, text.output);
}

// --- split
// ------------------------------------------------------------------------

// Games as the reader sees them, for comparing the games of two files.
struct GameView {
  std::vector<std::string> tags, tokens;
  StartSquares start;
  uint8_t side;
  bool operator==(const GameView&) const = default;
};

static std::vector<GameView> gamesOf(const std::string& text) {
  GameStore store;
  std::istringstream input(text);
  store.loadStream(input);
  std::vector<GameView> games;
  for (const GameRecord& game : store.games)
    games.push_back(GameView{{game.tagTexts.begin(), game.tagTexts.end()},
                             {game.tokens.begin(), game.tokens.end()},
                             game.startSquares,
                             game.sideToMove});
  return games;
}

TEST_F(ToolTest, SplitWritesEveryNthGameToTestAsRead) {
  // Five games: text before the first tag, a game glued to a comment, a
  // FEN start, CRLF line ends, no line end at the very end.
  const std::vector<std::string> texts = {
      "\xEF\xBB\xBF\n\n{a note}\n1. e4 e5 1-0\n",
      "[Event \"b\"]\r\n\r\n1. d4 d5 {end}",
      "[Event \"c\"]\n[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n\n1. O-O "
      "0-1\n\n",
      "[Event \"d\"]\n1. c4 (1. b3) c5 1/2-1/2\n",
      "[Event \"e\"]\n1. Nf3 *",
  };
  std::string all;
  for (const std::string& text : texts) all += text;
  writeFile("games.pgn", all);
  const std::vector<GameView> games = gamesOf(all);
  ASSERT_EQ(games.size(), texts.size());

  for (int every : {2, 3}) {
    SCOPED_TRACE(every);
    const RunResult result =
        tool({"split", "games.pgn", "--every", std::to_string(every), "--into",
              "train.pgn", "test.pgn"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    std::string train, test;
    std::vector<GameView> trainGames, testGames;
    for (size_t i = 0; i < texts.size(); ++i) {
      const bool toTest = (i + 1) % every == 0;
      (toTest ? test : train) += texts[i];
      (toTest ? testGames : trainGames).push_back(games[i]);
    }
    EXPECT_EQ(fileText(workDir / "train.pgn"), train);
    EXPECT_EQ(fileText(workDir / "test.pgn"), test);
    EXPECT_EQ(gamesOf(fileText(workDir / "train.pgn")), trainGames);
    EXPECT_EQ(gamesOf(fileText(workDir / "test.pgn")), testGames);
    EXPECT_EQ(
        result.output,
        "games.pgn: 5 games\ntrain.pgn: " + std::to_string(trainGames.size()) +
            " games\ntest.pgn: " + std::to_string(testGames.size()) +
            " games\n");
  }
}

// A PGN file is text: one whose first bytes hold a NUL byte is binary (a
// weight file, a picture) and refused, even where a game with a result can
// be read from it; a NUL byte further on, in a long file of games, is read
// as the learner reads it, as an ordinary character.
TEST_F(ToolTest, PgnFilesAreToldFromBinaryFilesByTheirFirstBytes) {
  const std::string game = "[Event \"g\"]\n1. e4 e5 {a note} 1-0\n";
  std::string games;
  while (games.size() < 8000) games += game;
  std::string lateNul = games + "[Event \"h\"]\n1. d4 {\x01";
  lateNul += std::string(1, '\0') + "} 0-1\n";
  const size_t gameCount = games.size() / game.size();
  struct Case {
    const char* what;
    std::string bytes;
    std::string says;  // on standard output, or the error line
    int status;
  };
  const Case cases[] = {
      {"weight file words", std::string("\x01\0\0\0", 4) + game,
       "marrowdale: in.pgn: not a PGN file: binary data (a NUL byte at byte "
       "1)\n",
       2},
      {"NUL before the last of the first 8000 bytes",
       games.substr(0, 7999) + std::string(1, '\0') + game,
       "marrowdale: in.pgn: not a PGN file: binary data (a NUL byte at byte "
       "7999)\n",
       2},
      {"NUL after the first 8000 bytes", lateNul,
       "in.pgn: " + std::to_string(gameCount + 1) + " games\n", 0},
      {"byte-order mark", "\xEF\xBB\xBF" + game, "in.pgn: 1 games\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("in.pgn", c.bytes);
    const RunResult result =
        tool({"split", "in.pgn", "--every", "2", "--into", "a.pgn", "b.pgn"});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.exitStatus == 0 ? result.output.substr(0, c.says.size())
                                     : result.errors,
              c.says);
  }
}

// Every command that reads games reads them packed by gzip, xz or zstd too,
// told by the bytes: the same answer for the golden games in each packing
// (the file's name aside), and for a packed file cut short or damaged one
// error line that names the file and the reason, and status 2.
TEST_F(ToolTest, EveryCommandReadsPackedGames) {
  const std::string golden = goldenDir + "learn_run.pgn";
  const std::vector<std::vector<std::string>> commands = {
      {"replay", "--json", "PGN"},
      {"score", learnedTable, "PGN", "--worst", "3"},
      {"split", "PGN", "--every", "3", "--into", "a.pgn", "b.pgn"},
      {"eval", learnedTable, "--pgn", "PGN", "--game", "2", "--ply", "7"},
      {"learn", "PGN", "--out", "out.dat", "--threads", "2"},
  };
  auto run = [&](std::vector<std::string> arguments, const std::string& pgn) {
    for (std::string& argument : arguments)
      if (argument == "PGN") argument = pgn;
    RunResult result = tool(arguments);
    // The answer, with the name of the file in it made plain, and the files
    // a command writes.
    for (size_t at; (at = result.output.find(pgn)) != std::string::npos;)
      result.output.replace(at, pgn.size(), "PGN");
    result.output =
        std::regex_replace(result.output, std::regex("\ntime: [^\n]*"), "");
    for (const char* written : {"a.pgn", "b.pgn", "out.dat"})
      if (exists(written)) {
        const std::vector<char> bytes = readFile(written);
        result.output += std::string(bytes.begin(), bytes.end());
        std::filesystem::remove(workDir / written);
      }
    return result;
  };
  const std::string gz = fileText(golden + ".gz");
  writeFile("cut.pgn.gz", gz.substr(0, gz.size() - 9));
  std::string damaged = fileText(golden + ".xz");
  damaged[damaged.size() / 2] ^= 0x55;
  writeFile("damaged.pgn", damaged);
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const RunResult plain = run(command, golden);
    ASSERT_EQ(plain.exitStatus, 0) << plain.errors;
    ASSERT_GT(plain.output.size(), 100u);
    // Every packing for the first two; the others read through the same
    // reader, and one packing shows that they take its games.
    const std::vector<const char*> suffixes =
        command[0] == "replay" || command[0] == "score"
            ? std::vector<const char*>{".gz", ".xz", ".zst"}
            : std::vector<const char*>{".zst"};
    for (const char* suffix : suffixes) {
      SCOPED_TRACE(suffix);
      const RunResult packed = run(command, golden + suffix);
      EXPECT_EQ(packed.exitStatus, 0) << packed.errors;
      EXPECT_TRUE(packed.output == plain.output)
          << "the answers differ from the plain file's";
    }
    const RunResult cut = run(command, "cut.pgn.gz");
    EXPECT_EQ(cut.exitStatus, 2);
    EXPECT_EQ(cut.errors,
              "marrowdale: cut.pgn.gz: the gzip data ends early: the file is "
              "cut short\n");
    const RunResult bad = run(command, "damaged.pgn");
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.errors.rfind("marrowdale: damaged.pgn: damaged xz data (", 0),
              0u)
        << bad.errors;
    EXPECT_FALSE(exists("out.dat"));
  }
}
