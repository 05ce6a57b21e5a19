// UCI engines in `marrowdale match` that misbehave, and the players'
// names and options: no more engines started than games played at once,
// an engine that crashes loses its game as abandoned, one that ignores
// stop is left at a second signal, one that is slow loses on time, and
// the weight files a player is named by are taken and refused as
// marrowdale-uci takes and refuses them, in the same words.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/MatchFixture.h"
#include "tests/WeightFileBytes.h"

using namespace match_fixture;

namespace {

// An engine that answers the handshake and nothing else: no bestmove, not
// even after stop. It notes every go it is given in `gone`.
std::string deafEngine(const std::string& gone) {
  return "while read line; do\n"
         "  case \"$line\" in\n"
         "    uci) echo 'id name deaf'; echo uciok;;\n"
         "    isready) echo readyok;;\n"
         "    go*) echo go >> '" +
         gone +
         "';;\n"
         "    quit) exit 0;;\n"
         "  esac\n"
         "done\n";
}

}  // namespace

// Two games at a concurrency of 8 start the engine twice, once for each
// game played at once; before a worker made its players before it had a
// game, and the tool tried the engine once more.
TEST_F(MatchTest, StartsNoMoreEnginesThanGamesAtOnce) {
  const std::string starts = (workDir / "starts.log").string();
  const std::string engine =
      script("counted.sh", "echo started >> '" + starts + "'\nexec " +
                               uciEngine + " material\n");
  const Json result = matchJson({"uci:" + engine, "pst", "--games", "2",
                                 "--nodes", "500", "--concurrency", "8"});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["games"], 2);
  EXPECT_EQ(countOf(text("starts.log"), "started"), 2);
}

// An engine that dies in the middle of a game loses it as abandoned, with
// how it ended, and is started anew for the next game.
TEST_F(MatchTest, AnEngineThatCrashesAbandonsItsGame) {
  const std::string engine =
      script("crasher.sh",
             "while read line; do\n"
             "  case \"$line\" in\n"
             "    uci) echo 'id name crasher'; echo uciok;;\n"
             "    isready) echo readyok;;\n"
             "    go*) kill -SEGV $$;;\n"
             "  esac\n"
             "done\n");
  const Json result = matchJson({"uci:" + engine, "material", "--games", "2",
                                 "--nodes", "500", "--pgn", "crash.pgn"});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["losses"], 2);
  const std::string pgn = text("crash.pgn");
  EXPECT_EQ(countOf(pgn, "[Termination \"abandoned\"]"), 2) << pgn;
  EXPECT_EQ(countOf(pgn, "rules infraction"), 0);
  EXPECT_EQ(countOf(pgn, "(crasher) left the game: it was ended by signal 11"),
            2)
      << pgn;
}

// A first signal stops the match: a deaf engine is given two seconds to
// answer its stop, no more (before, the move's whole allowance: two
// minutes with --nodes). A second signal ends the tool at once.
TEST_F(MatchTest, ASecondSignalEndsTheToolAtOnce) {
  const std::string gone = (workDir / "gone.log").string();
  const std::string engine = script("deaf.sh", deafEngine(gone));
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "two signals" : "one signal");
    std::filesystem::remove(gone);
    const pid_t child = startMatch(
        {"uci:" + engine, "material", "--games", "2", "--nodes", "1000"});
    ASSERT_TRUE(waitUntil([&] { return exists("gone.log"); }, 30));
    kill(child, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    if (twice) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(child, SIGINT);
    }
    const int status = waitFor(child);
    const auto took = std::chrono::steady_clock::now() - signalled;
    if (twice) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
      EXPECT_LT(took, std::chrono::seconds(1));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
      EXPECT_LT(took, std::chrono::seconds(10));
      EXPECT_NE(text("summary.txt").find("games: 0 (stopped by a signal)"),
                std::string::npos)
          << text("summary.txt");
    }
  }
}

// Players named and given options: the names in the PGN and the summary,
// the options set in every engine started, options an engine does not
// offer refused before any game.
TEST_F(MatchTest, GivesPlayersTheirNamesAndOptions) {
  const std::string heard = (workDir / "heard.log").string();
  const std::string engine =
      script("listened.sh",
             "tee -a '" + heard + "' | exec " + uciEngine + " material\n");
  const Json result = matchJson(
      {"uci:" + engine, "pst", "--games", "2", "--nodes", "500", "--name-a",
       "Listener", "--name-b", "Tables", "--option-a", "Move Overhead=20",
       "--option", "Hash=2", "--pgn", "named.pgn"});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["first"], "Listener");
  EXPECT_EQ(result["second"], "Tables");
  const std::string pgn = text("named.pgn");
  EXPECT_EQ(countOf(pgn, "[White \"Listener\"]"), 1);
  EXPECT_EQ(countOf(pgn, "[Black \"Listener\"]"), 1);
  EXPECT_EQ(countOf(pgn, "[White \"Tables\"]"), 1);
  const std::string said = text("heard.log");
  EXPECT_GE(countOf(said, "setoption name Move Overhead value 20\n"), 1)
      << said;
  EXPECT_GE(countOf(said, "setoption name Hash value 2\n"), 1);

  const RunResult refused =
      tool({"match", "uci:" + uciEngine + " material", "pst", "--games", "2",
            "--option-a", "Threads=4", "--pgn", "refused.pgn"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.errors.find("has no option Threads (it offers EvalFile, "
                                "Hash, Move Overhead, Ponder)"),
            std::string::npos)
      << refused.errors;
  EXPECT_FALSE(exists("refused.pgn"));  // made for the match, and removed
}

// An engine that answers late loses on time at once: the match does not
// wait past its clock and margin. Within the margin it plays on, in the
// red, until the margin is spent.
TEST_F(MatchTest, ASlowEngineLosesOnTime) {
  // Every go reaches the engine 300 ms late.
  const std::string engine =
      script("slow.sh",
             "while read line; do\n"
             "  case \"$line\" in go*) sleep 0.3;; esac\n"
             "  echo \"$line\"\n"
             "done | exec " +
                 uciEngine + " material\n");
  const auto start = std::chrono::steady_clock::now();
  const Json lost = matchJson({"uci:" + engine, "material", "--games", "2",
                               "--tc", "0.2+0", "--pgn", "lost.pgn"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(lost.is_discarded());
  EXPECT_EQ(lost["losses"], 2);
  EXPECT_EQ(lost["endings"]["no move in time"], 2);
  const std::string pgn = text("lost.pgn");
  EXPECT_EQ(countOf(pgn, "[Termination \"time forfeit\"]"), 2);
  EXPECT_EQ(countOf(pgn, "gave no bestmove in 200 ms"), 2) << pgn;

  const Json margin =
      matchJson({"uci:" + engine, "material", "--games", "2", "--tc", "0.2+0",
                 "--timemargin", "1000", "--pgn", "margin.pgn"});
  ASSERT_FALSE(margin.is_discarded());
  EXPECT_EQ(margin["endings"]["no move in time"], 2);
  EXPECT_LT(margin["leastTimeLeft"]["first"].get<int>(), 0);
  // Its moves in the red, until the margin is spent.
  EXPECT_GE(countOf(text("margin.pgn"), "{[%clk -0:00:00."), 2);
  EXPECT_EQ(countOf(text("margin.pgn"), "[Termination \"time forfeit\"]"), 2);
}

// The files a player is named by, through marrowdale-uci and through
// marrowdale match: both take the same ones, and refuse the others with
// the same reason.
TEST_F(MatchTest, PlayersAreTheFilesMarrowdaleUciTakes) {
  using namespace weight_file_bytes;
  const std::vector<char> golden = [] {
    std::ifstream in(learnedTable, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }();
  const std::string whole(golden.begin(), golden.end());
  std::filesystem::create_directory(workDir / "folder.dat");
  ASSERT_EQ(mkfifo((workDir / "fifo.dat").c_str(), 0600), 0);
  writeFile("damaged.dat", tableWith(threeNodes).replace(12, 4, wordsOf({9})));
  writeFile("short.dat", whole.substr(0, whole.size() / 2));
  writeFile("deep.dat", tableWith(chain(33)));
  writeFile("good.dat", whole);
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {"missing.dat", false}, {"folder.dat", false}, {"fifo.dat", false},
      {"damaged.dat", false}, {"short.dat", false},  {"deep.dat", false},
      {"good.dat", true},     {"material", true},    {"pst", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string player = c.name[0] == 'm' || c.name[0] == 'p'
                                   ? c.name
                                   : (workDir / c.name).string();
    const RunResult engine =
        runProgram("marrowdale-uci", {player}, "quit\n", workDir.string());
    const RunResult match = tool({"match", player, "material", "--games", "2",
                                  "--nodes", "200", "--concurrency", "1"});
    EXPECT_EQ(engine.exitStatus, c.taken ? 0 : 2) << engine.errors;
    EXPECT_EQ(match.exitStatus, c.taken ? 0 : 2) << match.errors;
    if (c.taken) continue;
    const std::string engineSays = "marrowdale-uci: ";
    const std::string matchSays = "marrowdale: ";
    ASSERT_EQ(engine.errors.rfind(engineSays, 0), 0u) << engine.errors;
    ASSERT_EQ(match.errors.rfind(matchSays, 0), 0u) << match.errors;
    EXPECT_EQ(engine.errors.substr(engineSays.size()),
              match.errors.substr(matchSays.size()));
  }
}
