// `marrowdale match` run as a user runs it: its counts and documents, the
// same games at any concurrency, PGN that the tool's replay and
// pgn-extract read, openings from PGN and EPD files, an SPRT that ends
// the match, a match stopped by a signal, UCI engines, and bad input.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/MatchFixture.h"

using namespace match_fixture;

// The counts add up, by player, by colour, by pair and by ending, and the
// PGN holds every game, readable by the tool's own replay and by
// pgn-extract.
TEST_F(MatchTest, CountsEveryGameAndWritesItsPgn) {
  const Json result =
      matchJson({"pst", "material", "--games", "6", "--nodes", "3000",
                 "--concurrency", "2", "--pgn", "games.pgn"});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["games"], 6);
  EXPECT_EQ(result["wins"].get<int>() + result["draws"].get<int>() +
                result["losses"].get<int>(),
            6);
  EXPECT_EQ(result["whiteWins"].get<int>() + result["blackWins"].get<int>() +
                result["drawn"].get<int>(),
            6);
  int pairs = 0, points = 0;
  for (int i = 0; i < 5; ++i) {
    pairs += result["pentanomial"][i].get<int>();
    points += i * result["pentanomial"][i].get<int>();
  }
  EXPECT_EQ(pairs, 3);
  EXPECT_EQ(points, 2 * result["wins"].get<int>() + result["draws"].get<int>());
  int ended = 0;
  for (const auto& [ending, count] : result["endings"].items())
    ended += int(count);
  EXPECT_EQ(ended, 6);
  // Piece-square tables beat material alone.
  EXPECT_GT(result["score"].get<double>(), 0.5);
  EXPECT_EQ(result["sprt"], nullptr);

  const std::string pgn = text("games.pgn");
  EXPECT_EQ(countOf(pgn, "[Event \"marrowdale match\"]"), 6);
  EXPECT_EQ(countOf(pgn, "[White \"pst\"]"), 3);
  EXPECT_EQ(countOf(pgn, "{end of the opening}"), 6);
  // The tool's replay reads every game (it replays them by the learner's
  // rules, which may stop at a legal move); pgn-extract replays them all.
  const RunResult replay = tool({"replay", "games.pgn", "--json"});
  ASSERT_EQ(replay.exitStatus, 0) << replay.errors;
  EXPECT_EQ(countOf(replay.output, "{\"game\":"), 6) << replay.output;
  if (std::filesystem::exists("/usr/games/pgn-extract")) {
    const RunResult extracted =
        runProgram("/usr/games/pgn-extract",
                   {"-s", "-o", "checked.pgn", "games.pgn"}, "", workDir);
    EXPECT_EQ(extracted.exitStatus, 0);
    EXPECT_EQ(extracted.errors, "");
    EXPECT_EQ(countOf(text("checked.pgn"), "[Event "), 6);
  }
}

// A match with a node limit is the same match on one thread and on
// several: the same games in the same order, the same counts.
TEST_F(MatchTest, PlaysTheSameGamesAtAnyConcurrency) {
  for (const char* concurrency : {"1", "3"}) {
    const RunResult result =
        tool({"match", learnedTable, "pst", "--games", "6", "--nodes", "1000",
              "--concurrency", concurrency, "--pgn",
              std::string("games-") + concurrency + ".pgn"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    writeFile(std::string("summary-") + concurrency + ".txt", result.output);
  }
  EXPECT_EQ(withoutDates(text("games-1.pgn")),
            withoutDates(text("games-3.pgn")));
  EXPECT_EQ(text("summary-1.txt"), text("summary-3.txt"));
  EXPECT_EQ(countOf(text("games-1.pgn"), "[Round "), 6);
}

// Openings from a PGN file cut at --plies, and from an EPD file: each is
// played with both colours, in the file's order.
TEST_F(MatchTest, TakesOpeningsFromPgnAndEpdFiles) {
  ASSERT_EQ(tool({"match", "material", "pst", "--games", "4", "--nodes", "500",
                  "--openings", sampleGames, "--plies", "6", "--pgn", "a.pgn"})
                .exitStatus,
            0);
  const std::string fromPgn = text("a.pgn");
  // The sample's first two games begin 1. e4 Nf6 2. e5 Ng8 3. d4 d6 and
  // 1. e4 c6 2. Bd3 d6 3. e5 c5.
  EXPECT_EQ(
      countOf(fromPgn, "1. e4 Nf6 2. e5 Ng8 3. d4 d6 {end of the opening}"), 2);
  EXPECT_EQ(
      countOf(fromPgn, "1. e4 c6 2. Bd3 d6 3. e5 c5 {end of the opening}"), 2);

  writeFile(
      "book.epd",
      "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - id \"open\";\n"
      "\n"
      "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - -\n");
  ASSERT_EQ(tool({"match", "material", "pst", "--games", "4", "--nodes", "500",
                  "--openings", "book.epd", "--pgn", "b.pgn"})
                .exitStatus,
            0);
  const std::string fromEpd = text("b.pgn");
  EXPECT_EQ(countOf(fromEpd,
                    "[FEN \"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w "
                    "KQkq - 0 1\"]"),
            2);
  EXPECT_EQ(
      countOf(fromEpd, "[FEN \"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1\"]"),
      2);
  EXPECT_EQ(countOf(fromEpd, "1... "), 2);  // black moves first there
}

// An SPRT ends the match once its LLR passes a bound, after a whole pair,
// and the same games decide it at any concurrency.
TEST_F(MatchTest, SprtEndsTheMatchAtItsBound) {
  std::vector<Json> results;
  for (const char* concurrency : {"1", "4"})
    results.push_back(
        matchJson({"pst", "material", "--sprt", "elo0=0", "elo1=100",
                   "alpha=0.1", "beta=0.1", "--games", "400", "--nodes", "500",
                   "--concurrency", concurrency}));
  for (const Json& result : results) {
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(result["sprt"]["accepted"], "H1");
    EXPECT_GE(result["sprt"]["llr"].get<double>(),
              result["sprt"]["upper"].get<double>());
    EXPECT_NEAR(result["sprt"]["upper"].get<double>(), std::log(0.9 / 0.1),
                1e-9);
    EXPECT_LT(result["games"].get<int>(), 400);
    EXPECT_EQ(result["games"].get<int>() % 2, 0);
  }
  // Four games at once: games after the deciding pair are under way or
  // done when it is counted, and count for nothing.
  EXPECT_EQ(results[0]["games"], results[1]["games"]);
  EXPECT_EQ(results[0]["pentanomial"], results[1]["pentanomial"]);
}

// A signal stops the match: the games under way are abandoned, every
// finished one is in the PGN and in the counts, and the status says so.
TEST_F(MatchTest, ASignalKeepsEveryFinishedGame) {
  const pid_t child =
      startMatch({"pst", "material", "--games", "100000", "--nodes", "2000",
                  "--concurrency", "2", "--pgn", "games.pgn"});
  ASSERT_GE(child, 0);
  // Until a few games are written.
  waitUntil([&] { return countOf(text("games.pgn"), "[Round ") >= 4; }, 30);
  kill(child, SIGINT);
  const int status = waitFor(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string written = text("games.pgn");
  const std::string said = text("summary.txt");
  const int games = countOf(written, "[Round ");
  EXPECT_GE(games, 4);
  EXPECT_NE(
      said.find("games: " + std::to_string(games) + " (stopped by a signal)"),
      std::string::npos)
      << said;
  // Every game in the file is whole.
  EXPECT_EQ(countOf(written, "[Result \"*\"]"), 0);
  EXPECT_EQ(countOf(written, "[PlyCount "), games);
  if (std::filesystem::exists("/usr/games/pgn-extract")) {
    const RunResult extracted =
        runProgram("/usr/games/pgn-extract",
                   {"-s", "-o", "checked.pgn", "games.pgn"}, "", workDir);
    EXPECT_EQ(extracted.errors, "");
    EXPECT_EQ(countOf(text("checked.pgn"), "[Event "), games);
  }
}

// A UCI engine plays through its protocol; an engine that ends or never
// speaks UCI is reported, and one that cannot start is bad input.
TEST_F(MatchTest, PlaysUciEngines) {
  const std::string engine = "/usr/games/stockfish";
  if (!std::filesystem::exists(engine))
    GTEST_SKIP() << engine << " is not installed (scripts/install-deps.sh)";
  const Json result =
      matchJson({"uci:" + engine, "material", "--games", "2", "--nodes", "2000",
                 "--concurrency", "2", "--pgn", "uci.pgn"});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["games"], 2);
  EXPECT_NE(result["first"].get<std::string>().find("Stockfish"),
            std::string::npos);
  EXPECT_EQ(result["wins"], 2);  // a real engine against counting material

  const RunResult silent =
      tool({"match", "uci:cat /dev/null", "material", "--games", "2"});
  EXPECT_EQ(silent.exitStatus, 2);
  EXPECT_NE(silent.errors.find("gave no uciok"), std::string::npos)
      << silent.errors;
}

// A PGN output that is a symbolic link is followed, as every output of the
// tool follows one: the games go to the file it leads to, made in its own
// folder, and the link stays.
TEST_F(MatchTest, PgnOutputFollowsItsLink) {
  std::filesystem::create_directory(workDir / "elsewhere");
  std::filesystem::create_symlink("elsewhere/games.pgn", workDir / "games.pgn");
  const RunResult result =
      tool({"match", "pst", "material", "--games", "2", "--nodes", "300",
            "--concurrency", "1", "--pgn", "games.pgn"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_TRUE(std::filesystem::is_symlink(workDir / "games.pgn"));
  EXPECT_EQ(countOf(text("elsewhere/games.pgn"), "[Event "), 2);
}

TEST_F(MatchTest, BadInputGivesOneErrorLineAndStatus2) {
  writeFile("book.epd", "not a position\n");
  writeFile("short.pgn", "[Event \"a\"]\n\n1. e4 e5 *\n");
  writeFile("badfen.pgn",
            "[Event \"a\"]\n\n1. e4 e5 *\n\n[Event \"b\"]\n[FEN \"8/8/8/8 w - "
            "- 0 1\"]\n\n1. e4 *\n");
  writeFile("badmove.pgn", "[Event \"a\"]\n\n1. e4 e5 2. Ke3 Nc6 *\n");
  writeFile("mated.epd",
            "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -\n");
  const std::string held =
      "[Event \"marrowdale match\"]\n[Round \"1\"]\n\n1. e4 e5 1-0\n\n";
  writeFile("held.pgn", held);
  std::filesystem::create_symlink("short.pgn", workDir / "book.pgn");
  std::filesystem::create_symlink("loop.pgn", workDir / "loop.pgn");
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"material", "pst"}, "--games N or --sprt"},
      {{"material", "pst", "--games", "3"}, "give an even number"},
      {{"material", "pst", "--sprt", "elo0=0"}, "--sprt"},
      {{"material", "pst", "--sprt", "elo0=0", "elo1=x"}, "elo0=E0 elo1=E1"},
      {{"material", "pst", "--sprt", "elo0=5", "elo1=0"}, "elo1 above elo0"},
      {{"material", "pst", "--sprt", "elo0=0", "elo1=5", "alpha=0.7"},
       "alpha and beta"},
      {{"material", "pst", "--sprt", "elo0=0", "elo1=5", "gamma=1"},
       "only elo0"},
      {{"missing.dat", "pst", "--games", "2"}, "missing.dat"},
      {{"material", "uci:", "--games", "2"}, "needs the command"},
      {{"material", "pst", "--games", "2", "--nodes", "5", "--movetime", "5"},
       "excludes"},
      {{"material", "pst", "--games", "2", "--openings", "book.epd"},
       "line 1 is no EPD position"},
      {{"material", "pst", "--games", "2", "--openings", "short.pgn"},
       "holds no opening of 8 plies"},
      {{"material", "pst", "--games", "2", "--openings", "nothing.pgn"},
       "nothing.pgn"},
      {{"material", "pst", "--games", "2", "--openings", "short.pgn", "--plies",
        "2", "--pgn", "short.pgn"},
       "would overwrite an input"},
      {{"material", "pst", "--games", "2", "--openings", "short.pgn", "--plies",
        "2", "--pgn", "book.pgn"},
       "would overwrite an input"},
      {{"material", "pst", "--games", "2", "--pgn", "loop.pgn"},
       "go round in a loop"},
      // An SPRT whose bounds no match can tell apart.
      {{"material", "pst", "--sprt", "elo0=0", "elo1=100000"},
       "elo0 and elo1 lie between -1000 and 1000"},
      {{"material", "pst", "pst", "--games", "2"}, "pst"},
      // Clocks, orders and options.
      {{"material", "pst", "--games", "2", "--tc", "fast"},
       "--tc fast: give [MOVES/]BASE[+INC]"},
      {{"material", "pst", "--games", "2", "--tc", "0+1"},
       "the base time is above 0"},
      {{"material", "pst", "--games", "2", "--timemargin", "5"}, "--tc"},
      {{"material", "pst", "--games", "2", "--movetime", "5", "--tc", "1+0"},
       "excludes"},
      {{"material", "pst", "--games", "2", "--resume"}, "--pgn"},
      {{"material", "pst", "--games", "2", "--order", "random"}, "--openings"},
      {{"material", "pst", "--games", "2", "--option-b", "Threads=2"},
       "pst: the built-in search has no option Threads (it has Hash and Move "
       "Overhead)"},
      {{"material", "pst", "--games", "2", "--option", "Hash"},
       "--option Hash: give NAME=VALUE"},
      {{"material", "pst", "--games", "2", "--option-a", "Hash=0"},
       "material: option Hash=0: give a whole number from 1 to 4096"},
      // Openings that are no openings, said with the game and the cause.
      {{"material", "pst", "--games", "2", "--openings", "badfen.pgn"},
       "badfen.pgn: game 2 (line 5): its FEN tag is refused"},
      {{"material", "pst", "--games", "2", "--openings", "badmove.pgn",
        "--plies", "4"},
       "badmove.pgn: game 1 (line 1): its move 3, Ke3, is no legal move"},
      {{"material", "pst", "--games", "2", "--openings", "mated.epd"},
       "holds no opening that the rules do not end at once"},
      // A file with games is never emptied by a new match.
      {{"material", "pst", "--games", "2", "--pgn", "held.pgn"},
       "held.pgn: holds games already; --resume continues their match"},
      // An engine that cannot start: its command, its status and its words.
      {{"material", "uci:/no/such/engine", "--games", "2"},
       "uci:/no/such/engine: gave no uciok: it ended with status 127, "
       "saying: "},
      {{"uci:true", "material", "--games", "2"},
       "uci:true: gave no uciok: it ended with status 0 and said nothing"},
      {{"uci:sh -c 'echo no engine here >&2; exit 3'", "material", "--games",
        "2"},
       "gave no uciok: it ended with status 3, saying: no engine here"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "match");
    SCOPED_TRACE(testing::PrintToString(arguments));
    const RunResult result = tool(arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(countOf(result.errors, "\n"), 1) << result.errors;
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "");
  }
  EXPECT_TRUE(holds("short.pgn", "[Event \"a\"]\n\n1. e4 e5 *\n"));
  EXPECT_TRUE(holds("held.pgn", held));
}
