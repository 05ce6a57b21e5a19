// The UCI engine: the protocol's commands and answers in-process, bad
// input reported on info string lines without changing anything, and the
// program marrowdale-uci itself through its standard input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"
#include "uci/UciEngine.h"

using namespace marrowdale;

namespace {

const std::string sourceDir = MARROWDALE_SOURCE_DIR;
const std::string learnedTable = sourceDir + "/tests/golden/learn_run.dat";

// An engine whose answers are kept, line by line.
class Session {
 public:
  explicit Session(const std::string& table = learnedTable) {
    std::string why;
    std::unique_ptr<Scorer> scorer = loadScorer(table, why);
    EXPECT_NE(scorer, nullptr) << why;
    engine = std::make_unique<UciEngine>(
        table, std::move(scorer), [this](const std::string& line) {
          std::lock_guard<std::mutex> guard(lock);
          answers.push_back(line);
        });
  }
  // Sends the lines, waits for the search they start, and gives the
  // answers since the last call.
  std::vector<std::string> send(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) live = engine->handle(line) && live;
    engine->waitForSearch();
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> given(answers.begin() + long(taken),
                                   answers.end());
    taken = answers.size();
    return given;
  }
  size_t answered() {
    std::lock_guard<std::mutex> guard(lock);
    return answers.size() - taken;
  }
  UciEngine& uci() { return *engine; }
  bool live = true;

 private:
  std::mutex lock;
  std::vector<std::string> answers;
  size_t taken = 0;
  std::unique_ptr<UciEngine> engine;
};

std::string last(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string() : lines.back();
}

// The answers without the figures that depend on time.
std::vector<std::string> timeless(std::vector<std::string> lines) {
  for (std::string& line : lines)
    line = std::regex_replace(line, std::regex(" (nps|time) [0-9]+"), "");
  return lines;
}

}  // namespace

TEST(Uci, IntroducesItselfAndItsOptions) {
  Session session;
  EXPECT_EQ(
      session.send({"uci"}),
      (std::vector<std::string>{
          "id name marrowdale-uci 1.0.0", "id author the Marrowdale developers",
          "option name EvalFile type string default " + learnedTable,
          "option name Hash type spin default 16 min 1 max 4096", "uciok"}));
  EXPECT_EQ(session.send({"isready"}), std::vector<std::string>{"readyok"});
  EXPECT_TRUE(session.send({"", "   ", "ucinewgame"}).empty());
  EXPECT_TRUE(session.send({"quit"}).empty());
  EXPECT_FALSE(session.live);
}

// Every iteration reports depth, selective depth, score, nodes, speed,
// time and a principal variation of legal moves; the answer is its first
// move, and the second to ponder on.
TEST(Uci, ReportsEachIterationAndItsBestMove) {
  Session session;
  const std::vector<std::string> answers =
      session.send({"position startpos moves e2e4 e7e5", "go depth 4"});
  ASSERT_EQ(answers.size(), 5u);
  const std::regex info(
      "info depth ([1-4]) seldepth [0-9]+ score cp -?[0-9]+ nodes [0-9]+ nps "
      "[0-9]+ time [0-9]+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+");
  for (int depth = 1; depth <= 4; ++depth) {
    std::smatch found;
    ASSERT_TRUE(std::regex_match(answers[depth - 1], found, info))
        << answers[depth - 1];
    EXPECT_EQ(found[1], std::to_string(depth));
  }
  std::smatch best;
  ASSERT_TRUE(std::regex_match(
      answers[4], best,
      std::regex(
          "bestmove ([a-h][1-8][a-h][1-8]) ponder ([a-h][1-8][a-h][1-8])")))
      << answers[4];
  GamePosition game = GamePosition::start();
  for (const char* move : {"e2e4", "e7e5"}) game.make(*game.parseUci(move));
  const std::optional<Move> move = game.parseUci(best[1].str());
  ASSERT_TRUE(move.has_value());
  game.make(*move);
  EXPECT_TRUE(game.parseUci(best[2].str()).has_value());
  // The last iteration's line begins with the answer.
  EXPECT_NE(answers[3].find(" pv " + best[1].str() + " " + best[2].str()),
            std::string::npos);
}

TEST(Uci, FindsMatesAndSaysWhenThereIsNoMove) {
  Session session;
  EXPECT_EQ(last(session.send(
                {"position fen r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/"
                 "RNB1K1NR w KQkq - 4 4",
                 "go depth 3"})),
            "bestmove h5f7");
  const std::vector<std::string> mated = session.send(
      {"position fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - "
       "1 3",
       "go depth 3"});
  EXPECT_EQ(mated, std::vector<std::string>{"bestmove 0000"});
  const std::vector<std::string> mating = session.send(
      {"position fen 3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "go depth 5"});
  EXPECT_NE(mating[mating.size() - 2].find(" score mate 2 "), std::string::npos)
      << mating[mating.size() - 2];
}

// Bad input is answered on one info string line and changes nothing: the
// search afterwards is the search without it, to the node.
TEST(Uci, ReportsBadInputAndChangesNothing) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"fly away", "info string unknown command fly; ignored"},
      {"position fen 8/8/8 w", "the FEN 8/8/8 w is refused"},
      {"position fen 4k3/8/8/8/8/8/8/4K2R w - - 0 1 moves e1e2 h8h1",
       "h8h1 is no legal move in 4k3/8/8/8/8/8/4K3/7R b - - 1 1"},
      {"position startpos moves e2e5", "e2e5 is no legal move"},
      {"position startpos e2e4", "position needs startpos or fen FEN"},
      {"position", "position needs startpos or fen FEN"},
      {"setoption name Hash value 0",
       "Hash 0 is no whole number from 1 to 4096"},
      {"setoption name Hash value lots", "Hash lots is no whole number"},
      {"setoption name EvalFile value /nonexistent.dat",
       "EvalFile /nonexistent.dat: /nonexistent.dat: no such file; the table "
       "is "
       "unchanged"},
      {"setoption name EvalFile value /dev/zero", "no weight file"},
      {"setoption name Threads value 4", "no option Threads; ignored"},
      {"setoption Hash 4", "setoption needs name NAME"},
      {"ponderhit", "ponderhit is not supported"},
  };
  const std::vector<std::string> game = {"position startpos moves d2d4 d7d5"};
  const std::vector<std::string> search = {"go nodes 3000"};
  Session plain;
  plain.send(game);
  const std::vector<std::string> expected = timeless(plain.send(search));
  ASSERT_FALSE(expected.empty());
  for (const Case& c : cases) {
    Session session;
    session.send(game);
    const std::vector<std::string> said = session.send({c.line});
    ASSERT_EQ(said.size(), 1u) << c.line;
    EXPECT_EQ(said[0].rfind("info string ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
    session.send({"ucinewgame"});
    EXPECT_EQ(timeless(session.send(search)), expected) << c.line;
  }
  // go's parameters that are unknown or not numbers are passed over.
  Session session;
  session.send(game);
  const std::vector<std::string> said =
      session.send({"go ponder nodes 3000 depth x"});
  EXPECT_EQ(said[0], "info string go: ponder is not supported; ignored");
  EXPECT_EQ(said[1],
            "info string go: depth needs a whole number of at least 0; "
            "ignored");
  EXPECT_EQ(timeless({said.begin() + 2, said.end()}), expected);
}

// A node limit gives the same search every time; an infinite search ends
// only when stopped, isready being answered meanwhile; the options take.
TEST(Uci, KeepsLimitsAndOptions) {
  Session a, b;
  const std::vector<std::string> lines = {"ucinewgame", "position startpos",
                                          "go nodes 20000"};
  EXPECT_EQ(timeless(a.send(lines)), timeless(b.send(lines)));

  Session session;
  session.uci().handle("position startpos moves g1f3");
  session.uci().handle("go infinite");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  session.uci().handle("isready");
  session.uci().handle("stop");
  const std::vector<std::string> infinite = session.send({});
  ASSERT_GE(infinite.size(), 2u);
  EXPECT_NE(std::find(infinite.begin(), infinite.end(), "readyok"),
            infinite.end());
  EXPECT_EQ(infinite.back().rfind("bestmove ", 0), 0u);
  EXPECT_EQ(std::count_if(infinite.begin(), infinite.end(),
                          [](const std::string& line) {
                            return line.rfind("bestmove", 0) == 0;
                          }),
            1);

  EXPECT_TRUE(session
                  .send({"setoption name Hash value 1",
                         "setoption name evalfile value material"})
                  .empty());
  const std::vector<std::string> options = session.send({"uci"});
  EXPECT_EQ(options[2], "option name EvalFile type string default material");
}

// The program: a table it cannot use is refused before any protocol; the
// protocol runs over its standard input and output.
class UciProgram : public InWorkDir {};

TEST_F(UciProgram, SpeaksUciOnItsStandardStreams) {
  const RunResult played =
      runProgram("marrowdale-uci", {learnedTable},
                 "uci\nisready\nposition startpos\ngo depth 2\n", workDir);
  EXPECT_EQ(played.exitStatus, 0) << played.errors;
  EXPECT_NE(played.output.find("uciok\nreadyok\ninfo depth 1 "),
            std::string::npos)
      << played.output;
  EXPECT_NE(played.output.find("\nbestmove "), std::string::npos);
  // The end of the input ends the search's wait, not the search.
  const RunResult piped =
      runProgram("marrowdale-uci", {"pst"}, "go depth 3", workDir);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_NE(piped.output.find("info depth 3 "), std::string::npos)
      << piped.output;
  // quit ends even an infinite search, which still gives its move.
  const RunResult quit =
      runProgram("marrowdale-uci", {"pst"}, "go infinite\nquit\n", workDir);
  EXPECT_EQ(quit.exitStatus, 0);
  EXPECT_NE(quit.output.find("bestmove "), std::string::npos) << quit.output;

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"missing.dat"}, {"/dev/null"}}) {
    const RunResult refused =
        runProgram("marrowdale-uci", arguments, "", workDir);
    EXPECT_EQ(refused.exitStatus, 2) << testing::PrintToString(arguments);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(refused.errors, "");
  }
}
