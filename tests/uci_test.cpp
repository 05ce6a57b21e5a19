// The UCI engine: the protocol's commands and answers in-process, bad
// input reported on info string lines without changing anything, commands
// taken while a search runs, and the program marrowdale-uci itself through
// its standard input and output.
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
    engine->finishCommands();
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
  // The answers since the last call, without waiting for anything.
  std::vector<std::string> sofar() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> given(answers.begin() + long(taken),
                                   answers.end());
    taken = answers.size();
    return given;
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
          "option name Hash type spin default 16 min 1 max 4096",
          "option name Move Overhead type spin default 10 min 0 max 5000",
          "option name Ponder type check default false", "uciok"}));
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
  // Mated and stalemated: the score of a position without a move, then
  // no move.
  const std::vector<std::string> mated = session.send(
      {"position fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - "
       "1 3",
       "go depth 3"});
  EXPECT_EQ(mated, (std::vector<std::string>{"info depth 0 score mate 0",
                                             "bestmove 0000"}));
  const std::vector<std::string> stalemated = session.send(
      {"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go depth 3"});
  EXPECT_EQ(stalemated, (std::vector<std::string>{"info depth 0 score cp 0",
                                                  "bestmove 0000"}));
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
      {"setoption name Move Overhead value -1",
       "Move Overhead -1 is no whole number from 0 to 5000"},
      {"setoption name Ponder value maybe", "neither true nor false"},
      {"ponderhit", "ponderhit: no search is pondering; ignored"},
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
  // go's parameters that are unknown or not numbers are passed over, and
  // so are root moves that are no legal move.
  Session session;
  session.send(game);
  const std::vector<std::string> said =
      session.send({"go mate 3 nodes 3000 depth x searchmoves e2e5"});
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said[0], "info string go: mate is not supported; ignored");
  EXPECT_EQ(said[1],
            "info string go: depth needs a whole number of at least 0; "
            "ignored");
  EXPECT_EQ(
      said[2].rfind("info string go: searchmoves e2e5 is no legal move", 0), 0u)
      << said[2];
  EXPECT_EQ(timeless({said.begin() + 3, said.end()}), expected);
}

// GUIs' habits: a move number of 0 in a FEN, and a promotion letter in
// upper case, are taken as stockfish takes them.
TEST(Uci, TakesTheFensAndMovesGuisWrite) {
  Session session;
  EXPECT_TRUE(
      session.send({"position fen 8/1P6/8/8/8/8/8/k6K w - - 0 0 moves b7b8Q"})
          .empty());
  // Black's king has one move left, beside the new queen.
  EXPECT_EQ(last(session.send({"go depth 3"})).rfind("bestmove a1a2", 0), 0u);
  // Root moves are read alike.
  EXPECT_EQ(last(session.send({"position fen 8/1P6/8/8/8/8/8/k6K w - - 0 1",
                               "go depth 3 searchmoves b7b8N"})),
            "bestmove b7b8n");
}

// Only the root moves named are searched: every iteration's line and the
// answer begin with one of them.
TEST(Uci, SearchesOnlyTheMovesNamed) {
  Session session;
  const std::vector<std::string> answers =
      session.send({"position startpos", "go depth 5 searchmoves a2a3 h2h3"});
  ASSERT_GE(answers.size(), 2u);
  for (const std::string& line : answers)
    EXPECT_TRUE(line.find(" pv a2a3") != std::string::npos ||
                line.find(" pv h2h3") != std::string::npos ||
                line.rfind("bestmove a2a3", 0) == 0 ||
                line.rfind("bestmove h2h3", 0) == 0)
        << line;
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

// The reader never waits for a search: position, ucinewgame and setoption
// given during one are carried out after it, in order, while isready is
// answered at once; the next search sees them.
TEST(Uci, TakesCommandsWhileItSearches) {
  Session session;
  const auto start = std::chrono::steady_clock::now();
  for (const char* line :
       {"position startpos", "go infinite", "position startpos moves e2e4",
        "ucinewgame", "setoption name Hash value 2", "isready"})
    session.uci().handle(line);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // readyok comes while the search still runs: before its bestmove.
  for (int wait = 0; wait < 200 && session.answered() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  session.uci().handle("stop");
  const std::vector<std::string> stopped = session.send({});
  ASSERT_GE(stopped.size(), 2u);
  const auto ready = std::find(stopped.begin(), stopped.end(), "readyok");
  const auto best = std::find_if(
      stopped.begin(), stopped.end(),
      [](const std::string& line) { return line.rfind("bestmove ", 0) == 0; });
  EXPECT_LT(ready, best) << testing::PrintToString(stopped);
  // The move after e2e4 is black's.
  const std::string answer = last(session.send({"go depth 2"}));
  GamePosition game = GamePosition::start();
  game.make(*game.parseUci("e2e4"));
  ASSERT_EQ(answer.rfind("bestmove ", 0), 0u) << answer;
  EXPECT_TRUE(game.parseUci(answer.substr(9, answer.find(' ', 9) - 9)))
      << answer;
}

// A pondering search gives no move until a ponderhit, which puts it on the
// clock, or a stop; a stop or a ponderhit reaches a go that has not begun
// yet; a clock that is overdrawn, zero or given for the other side only
// is answered at once.
TEST(Uci, PondersUntilToldAndAnswersAnEmptyClockAtOnce) {
  using std::chrono::milliseconds;
  for (const char* end : {"ponderhit", "stop"}) {
    SCOPED_TRACE(end);
    Session session;
    session.uci().handle("position startpos moves e2e4");
    session.uci().handle("go ponder wtime 2000 btime 2000");
    session.uci().handle("isready");
    std::this_thread::sleep_for(milliseconds(150));
    std::vector<std::string> sofar = session.sofar();
    // isready is taken at once; a search that ends by itself waits.
    EXPECT_EQ(std::count(sofar.begin(), sofar.end(), "readyok"), 1);
    for (const std::string& line : sofar)
      EXPECT_NE(line.rfind("bestmove", 0), 0u) << line;
    session.uci().handle(end);
    const auto told = std::chrono::steady_clock::now();
    std::string answer;
    for (int wait = 0; wait < 400 && answer.empty(); ++wait) {
      for (const std::string& line : session.sofar())
        if (line.rfind("bestmove ", 0) == 0) answer = line;
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_NE(answer, "");
    EXPECT_LT(std::chrono::steady_clock::now() - told, milliseconds(1500));
  }

  // Two searches given, one stop: both answer.
  Session both;
  both.uci().handle("go infinite");
  both.uci().handle("go ponder");
  both.uci().handle("stop");
  const std::vector<std::string> answered = both.send({});
  EXPECT_EQ(std::count_if(answered.begin(), answered.end(),
                          [](const std::string& line) {
                            return line.rfind("bestmove ", 0) == 0;
                          }),
            2);

  for (const char* go : {"go wtime -50 btime 1000", "go wtime 0 btime 0",
                         "go btime 5000 binc 100", "go wtime 5 btime 5000"}) {
    SCOPED_TRACE(go);
    Session session;
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = last(session.send({"position startpos", go}));
    EXPECT_EQ(answer.rfind("bestmove ", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, milliseconds(500));
  }
}

// The program: a table it cannot use is refused before any protocol; the
// protocol runs over its standard input and output.
class UciProgram : public InWorkDir {};

TEST_F(UciProgram, SpeaksUciOnItsStandardStreams) {
  const RunResult played =
      runProgram("marrowdale-uci", {learnedTable},
                 "uci\nisready\nposition startpos\ngo depth 2\n", workDir);
  EXPECT_EQ(played.exitStatus, 0) << played.errors;
  EXPECT_NE(played.output.find("uciok\nreadyok\n"), std::string::npos)
      << played.output;
  EXPECT_NE(played.output.find("\nbestmove "), std::string::npos);
  // The end of the input is a quit, as a GUI that dies leaves it: the
  // search ends at once and still gives its move.
  const auto start = std::chrono::steady_clock::now();
  const RunResult piped =
      runProgram("marrowdale-uci", {"pst"}, "go depth 60", workDir);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_NE(piped.output.find("bestmove "), std::string::npos) << piped.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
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
