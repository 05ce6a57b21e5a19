// marrowdale match --mpi under mpirun, ranks on this machine: at every
// rank count and concurrency the PGN, the summary and the JSON figures of
// one process, an SPRT that stops every rank at the game one process
// stops at, a resumed match, a player that cannot start ending every rank
// with one message, a PGN file that cannot be written, and a match stopped
// by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/MatchFixture.h"
#include "tests/MpiRanks.h"

using Json = nlohmann::json;
using match_fixture::countOf;
using match_fixture::withoutDates;

namespace {

const std::string program =
    match_fixture::binaryDir + std::string("/marrowdale");

// Short games, the same on every run: a node limit, openings of the sample
// games in a random order.
const std::vector<std::string> shortGames = {
    "material", "pst",        "--nodes",
    "800",      "--openings", match_fixture::sampleGames,
    "--plies",  "6",          "--order",
    "random",   "--seed",     "7"};

class MpiMatch : public OnRanks {
 protected:
  // marrowdale match on one process (0 ranks), or on `ranks` ranks.
  RunResult match(size_t ranks, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"match"};
    arguments.insert(arguments.end(), shortGames.begin(), shortGames.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (ranks == 0) return runProgram(program, arguments, "", workDir);
    return runOnRanks(ranks, program, arguments);
  }
  std::string text(const std::string& name) {
    const std::vector<char> bytes = readFile(name);
    return {bytes.begin(), bytes.end()};
  }
};

// The games of a PGN text by their rounds, without their Date tags: a
// resumed match appends the games a stop left out after those it kept.
std::map<int, std::string> gamesByRound(const std::string& pgn) {
  std::map<int, std::string> games;
  const std::string start = "[Event ";
  for (size_t at = pgn.find(start); at != std::string::npos;) {
    const size_t next = pgn.find(start, at + 1);
    const std::string game = pgn.substr(at, next - at);
    const size_t round = game.find("[Round \"");
    if (round != std::string::npos)
      games[std::stoi(game.substr(round + 8))] = withoutDates(game);
    at = next;
  }
  return games;
}

// The process of rank `rank` among mpirun's children.
pid_t rankProcess(pid_t mpirunProcess, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    std::getline(statFile, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(fields >> state >> parent) || parent != mpirunProcess) continue;
    std::ifstream environFile(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environFile, variable, '\0');)
      if (variable == wanted) return pid_t(std::stoi(name));
  }
  return 0;
}

Json withoutSeconds(const std::string& output) {
  Json figures = Json::parse(output);
  figures.erase("seconds");
  return figures;
}

}  // namespace

// One to four ranks, each playing one game at a time or several: the
// games of one process in the same order, and the same summary.
TEST_F(MpiMatch, RanksPlayTheGamesOfOneProcess) {
  const RunResult one =
      match(0, {"--games", "8", "--concurrency", "2", "--pgn", "one.pgn"});
  ASSERT_EQ(one.exitStatus, 0) << one.errors;
  const std::string games = withoutDates(text("one.pgn"));
  ASSERT_EQ(countOf(games, "[Round "), 8);
  struct Case {
    size_t ranks;
    const char* concurrency;
  };
  for (const Case c :
       {Case{1, "2"}, Case{2, "1"}, Case{3, "2"}, Case{4, "1"}}) {
    SCOPED_TRACE(testing::Message()
                 << c.ranks << " ranks, concurrency " << c.concurrency);
    const std::string pgn = std::to_string(c.ranks) + c.concurrency + ".pgn";
    const RunResult run = match(c.ranks, {"--games", "8", "--concurrency",
                                          c.concurrency, "--pgn", pgn});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(withoutDates(text(pgn)), games);
    EXPECT_EQ(run.output, one.output);
    EXPECT_EQ(toolLines(run.errors), "");
  }
}

// An SPRT that decides long before --games stops every rank after the
// pair one process stops after: the same games, the same figures.
TEST_F(MpiMatch, AnSprtStopsEveryRankWhereOneProcessStops) {
  const std::vector<std::string> sprt = {"--sprt",  "elo0=0", "elo1=60",
                                         "--games", "400",    "--json"};
  std::vector<std::string> options = sprt;
  options.insert(options.end(), {"--concurrency", "3", "--pgn", "one.pgn"});
  const RunResult one = match(0, options);
  ASSERT_EQ(one.exitStatus, 0) << one.errors;
  const Json expected = withoutSeconds(one.output);
  ASSERT_NE(expected["sprt"]["accepted"], nullptr);
  ASSERT_LT(expected["games"].get<int>(), 100);
  options = sprt;
  options.insert(options.end(), {"--concurrency", "2", "--pgn", "two.pgn"});
  const RunResult two = match(2, options);
  ASSERT_EQ(two.exitStatus, 0) << two.errors;
  EXPECT_EQ(withoutSeconds(two.output), expected);
  EXPECT_EQ(withoutDates(text("two.pgn")), withoutDates(text("one.pgn")));
}

// A match stopped after its first games, resumed on three ranks, ends as
// the match played in one go by one process.
TEST_F(MpiMatch, AResumedMatchEndsAsOneProcessWouldHavePlayedIt) {
  const RunResult one = match(0, {"--games", "10", "--pgn", "one.pgn"});
  ASSERT_EQ(one.exitStatus, 0) << one.errors;
  const RunResult first = match(0, {"--games", "4", "--pgn", "three.pgn"});
  ASSERT_EQ(first.exitStatus, 0) << first.errors;
  const RunResult resumed =
      match(3, {"--games", "10", "--pgn", "three.pgn", "--resume", "--json"});
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.errors;
  EXPECT_EQ(withoutDates(text("three.pgn")), withoutDates(text("one.pgn")));
  const Json figures = Json::parse(resumed.output);
  EXPECT_EQ(figures["games"], 10);
  EXPECT_EQ(figures["resumed"], 4);
}

// A player that cannot start, on every rank or on rank 1 alone: one
// message (rank 0's, else naming the rank), the status of bad input on
// every rank, no summary and no PGN file.
TEST_F(MpiMatch, APlayerThatCannotStartEndsEveryRank) {
  const std::string missing = "uci:" + (workDir / "no-engine").string();
  const RunResult alone = runProgram(
      program, {"match", "material", missing, "--games", "4"}, "", workDir);
  ASSERT_EQ(alone.exitStatus, 2);
  const RunResult everywhere = runOnRanks(
      3, program,
      {"match", "material", missing, "--games", "4", "--pgn", "games.pgn"});
  EXPECT_EQ(everywhere.exitStatus, 2);
  EXPECT_EQ(everywhere.output, "");
  EXPECT_EQ(toolLines(everywhere.errors), alone.errors);
  EXPECT_FALSE(exists("games.pgn"));

  const RunResult rankOne =
      runProgram(mpirun, {"-np",   "1",         "--oversubscribe",
                          program, "match",     "material",
                          "pst",   "--games",   "4",
                          "--pgn", "games.pgn", "--mpi",
                          ":",     "-np",       "1",
                          program, "match",     "material",
                          missing, "--games",   "4",
                          "--pgn", "games.pgn", "--mpi"},
                 "", workDir);
  EXPECT_EQ(rankOne.exitStatus, 2);
  EXPECT_EQ(rankOne.output, "");
  EXPECT_EQ(toolLines(rankOne.errors),
            "marrowdale: rank 1: " + alone.errors.substr(12));
  EXPECT_FALSE(exists("games.pgn"));
}

// A signal to one rank stops every rank after the round under way: rank 0
// writes every game finished, whole, and says how many; the match resumed
// on ranks plays the games left out and ends with the games and the
// figures of one process playing it in one go.
TEST_F(MpiMatch, ASignalKeepsEveryFinishedGameAndTheMatchResumes) {
  std::vector<std::string> words = {
      mpirun,      "-np",  "2",     "--oversubscribe",
      "--bind-to", "none", program, "match"};
  words.insert(words.end(), shortGames.begin(), shortGames.end());
  for (const char* word : {"--games", "100000", "--concurrency", "1", "--pgn",
                           "ranks.pgn", "--mpi"})
    words.push_back(word);
  const std::string folder = workDir.string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || !freopen("summary.txt", "w", stdout) ||
        !freopen("errors.txt", "w", stderr))
      _exit(126);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(mpirun.c_str(), argv.data());
    _exit(127);
  }
  // Until the first round's games are written.
  int status = 0;
  for (int wait = 0; wait < 3000 && countOf(text("ranks.pgn"), "[Round ") < 4;
       ++wait) {
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << text("errors.txt");
    usleep(10000);
  }
  // mpirun passes a signal on only after a delay, and kills the ranks
  // soon after: the signal goes to rank 1 alone, as a signal that reaches
  // one rank first.
  const pid_t rankOne = rankProcess(child, 1);
  ASSERT_GT(rankOne, 0);
  kill(rankOne, SIGINT);
  waitpid(child, &status, 0);
  const std::string written = text("ranks.pgn");
  const int games = countOf(written, "[Round ");
  ASSERT_GE(games, 4) << text("errors.txt");
  EXPECT_NE(
      text("summary.txt")
          .find("games: " + std::to_string(games) + " (stopped by a signal)"),
      std::string::npos)
      << text("summary.txt") << text("errors.txt");
  EXPECT_EQ(countOf(written, "[Result \"*\"]"), 0);
  EXPECT_EQ(countOf(written, "[PlyCount "), games);

  // Resumed to a pair past the last round written, against one process.
  const int last = gamesByRound(written).rbegin()->first;
  const std::string total = std::to_string(last + last % 2 + 2);
  const RunResult resumed =
      match(2, {"--games", total, "--pgn", "ranks.pgn", "--resume", "--json"});
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.errors;
  const RunResult one =
      match(0, {"--games", total, "--pgn", "one.pgn", "--json"});
  ASSERT_EQ(one.exitStatus, 0) << one.errors;
  const std::map<int, std::string> played = gamesByRound(text("one.pgn"));
  EXPECT_EQ(played.size(), size_t(std::stoi(total)));
  EXPECT_EQ(gamesByRound(text("ranks.pgn")), played);
  Json figures = withoutSeconds(resumed.output);
  EXPECT_EQ(figures["resumed"], games);
  figures.erase("resumed");
  Json expected = withoutSeconds(one.output);
  expected.erase("resumed");
  EXPECT_EQ(figures, expected);
}

// A PGN file that cannot be written (under a limit on the size of files)
// stops every rank where it stops one process: the same one line, the
// same status and the same bytes written before.
TEST_F(MpiMatch, APgnThatCannotBeWrittenStopsEveryRankAsOneProcess) {
  const char* script =
      "ulimit -f 4 && exec \"$0\" match material pst --games 16 --nodes 800 "
      "--concurrency 1 --pgn games.pgn \"$@\"";
  std::filesystem::create_directories(workDir / "one");
  const RunResult one = runProgram("/bin/sh", {"-c", script, program}, "",
                                   (workDir / "one").string());
  ASSERT_EQ(one.exitStatus, 2) << one.errors;
  ASSERT_EQ(one.errors, "marrowdale: games.pgn: cannot be written\n");
  const RunResult ranks = runProgram(mpirun,
                                     {"-np", "2", "--oversubscribe", "/bin/sh",
                                      "-c", script, program, "--mpi"},
                                     "", workDir);
  EXPECT_EQ(ranks.exitStatus, 2);
  EXPECT_EQ(ranks.output, "");
  EXPECT_EQ(toolLines(ranks.errors), one.errors);
  EXPECT_EQ(withoutDates(text("games.pgn")),
            withoutDates(text("one/games.pgn")));
}
