// marrowdale-uci beside stockfish, given the same protocol text as a GUI
// gives it: each convention a script of lines sent and answers awaited,
// run on both engines, which must both pass it. The conventions: an
// overdrawn, zero or missing clock answered at once; go ponder answered
// only after a ponderhit or a stop; isready at once during a search; the
// reader free during a search, so that a quit after a position ends the
// engine; the end of the input ending it at once; a move number of 0 and
// an upper-case promotion letter taken; searchmoves kept to; mate and
// stalemate answered with a score of depth 0.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "match/UciProcess.h"

namespace {

using std::chrono::milliseconds;

const std::string sourceDir = MARROWDALE_SOURCE_DIR;
const std::string ourEngine = std::string(MARROWDALE_BINARY_DIR) +
                              "/marrowdale-uci " + sourceDir +
                              "/tests/golden/learn_run.dat";
const std::string stockfish = "/usr/games/stockfish";

struct Step {
  enum Kind { Send, Expect, Silent, Close, Exits } kind;
  std::string text;  // the line sent, or the pattern awaited or refused
  int ms = 0;        // how long an answer may take, or silence must last
};

Step send(const std::string& line) { return {Step::Send, line, 0}; }
Step expect(const std::string& pattern, int ms) {
  return {Step::Expect, pattern, ms};
}
Step silent(const std::string& pattern, int ms) {
  return {Step::Silent, pattern, ms};
}
Step closeInput() { return {Step::Close, "", 0}; }
Step exits(int ms) { return {Step::Exits, "", ms}; }

struct Convention {
  const char* name;
  std::vector<Step> steps;
};

const std::string anyMove = "^bestmove [a-h][1-8][a-h][1-8][nbrq]?( |$)";
const std::string noMove = "^bestmove (0000|\\(none\\))$";
const std::string mated =
    "position fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - "
    "1 3";

const std::vector<Convention> conventions = {
    {"an overdrawn clock",
     {send("position startpos"), send("go wtime -50 btime 1000"),
      expect(anyMove, 500)}},
    {"go ponder, then ponderhit",
     {send("setoption name Ponder value true"),
      send("position startpos moves e2e4 e7e5"),
      send("go ponder wtime 1000 btime 1000"), silent("^bestmove", 300),
      send("ponderhit"), expect(anyMove, 1000)}},
    {"go ponder, then stop",
     {send("position startpos moves d2d4"),
      send("go ponder wtime 60000 btime 60000"), silent("^bestmove", 300),
      send("stop"), expect(anyMove, 500)}},
    {"go ponder where there is no move",
     {send(mated), send("go ponder wtime 1000 btime 1000"),
      expect("^info depth 0 score mate 0$", 500), silent("^bestmove", 200),
      send("stop"), expect(noMove, 500)}},
    {"isready during a search",
     {send("position startpos"), send("go infinite"), send("isready"),
      expect("^readyok$", 0), silent("^bestmove", 100), send("stop"),
      expect(anyMove, 500)}},
    {"a position and a quit during a search, without stop",
     {send("position startpos"), send("go infinite"), silent("^bestmove", 100),
      send("position startpos moves e2e4"), send("quit"), exits(1000)}},
    {"the end of input during go depth 60",
     {send("position startpos"), send("go depth 60"), silent("^bestmove", 100),
      closeInput(), exits(1000)}},
    {"the end of input during a plain go",
     {send("position startpos"), send("go"), silent("^bestmove", 100),
      closeInput(), exits(1000)}},
    {"move number 0 and an upper-case promotion",
     {send("position fen 8/1P6/8/8/8/8/8/k6K w - - 0 0 moves b7b8Q"),
      send("go depth 4"), expect("^bestmove a1a2( |$)", 2000)}},
    {"searchmoves",
     {send("position startpos"), send("go depth 5 searchmoves a2a3 h2h3"),
      expect("^bestmove (a2a3|h2h3)( |$)", 5000)}},
    {"mate",
     {send(mated), send("go depth 5"),
      expect("^info depth 0 score mate 0$", 500), expect(noMove, 500)}},
    {"stalemate",
     {send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), send("go depth 5"),
      expect("^info depth 0 score cp 0$", 500), expect(noMove, 500)}},
};

// Runs a convention's script on an engine; empty when it holds, else what
// went otherwise.
std::string follow(const std::string& command, const Convention& convention) {
  std::string why;
  std::unique_ptr<UciProcess> engine =
      UciProcess::start(command, milliseconds(10000), why);
  if (!engine) return "it did not start: " + why;
  std::string heard;
  for (const Step& step : convention.steps) {
    const auto end = std::chrono::steady_clock::now() + milliseconds(step.ms);
    auto left = [&] {
      return std::max(milliseconds(0),
                      std::chrono::duration_cast<milliseconds>(
                          end - std::chrono::steady_clock::now()));
    };
    switch (step.kind) {
      case Step::Send:
        engine->send(step.text);
        break;
      case Step::Close:
        engine->closeInput();
        break;
      case Step::Exits:
        if (!engine->waitForExit(milliseconds(step.ms)))
          return "it still ran " + std::to_string(step.ms) +
                 " ms later; it said:" + heard;
        break;
      case Step::Expect:
      case Step::Silent: {
        const std::regex pattern(step.text);
        // An Expect of 0 ms means at once: a moment for the pipe.
        const auto wait = step.kind == Step::Expect && step.ms == 0
                              ? milliseconds(200)
                              : milliseconds(0);
        const auto stop = end + wait;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < stop) {
          const std::optional<std::string> line =
              engine->readLine(std::max(left(), wait));
          if (!line) break;
          heard += "\n  " + *line;
          seen = std::regex_search(*line, pattern);
        }
        if (step.kind == Step::Expect && !seen)
          return "no answer like " + step.text + " in " +
                 std::to_string(step.ms) + " ms; it said:" + heard;
        if (step.kind == Step::Silent && seen)
          return "an answer like " + step.text + " within " +
                 std::to_string(step.ms) + " ms; it said:" + heard;
        break;
      }
    }
  }
  return "";
}

}  // namespace

TEST(UciConventions, AsStockfishAnswersThem) {
  const bool withStockfish = std::filesystem::exists(stockfish);
  for (const Convention& convention : conventions) {
    SCOPED_TRACE(convention.name);
    // The two engines side by side.
    std::string ours, theirs;
    std::thread reference([&] {
      if (withStockfish) theirs = follow(stockfish, convention);
    });
    ours = follow(ourEngine, convention);
    reference.join();
    EXPECT_EQ(ours, "") << "marrowdale-uci";
    EXPECT_EQ(theirs, "") << "stockfish";
  }
  if (!withStockfish)
    GTEST_SKIP() << stockfish
                 << " is not installed (scripts/install-deps.sh): "
                    "marrowdale-uci alone was tried";
}

// Where stockfish does otherwise, marrowdale-uci does what cannot hang:
// stockfish's ucinewgame and setoption Hash wait for a search to end in
// its reader, so that a quit after them during go infinite is never read;
// marrowdale-uci's wait for the search too, but its reader goes on, and
// the quit ends it. A clock of 0, or a go that gives a clock for the other
// side only, is no clock to stockfish, which searches on without end;
// marrowdale-uci reads its clock as empty, and answers at once.
TEST(UciConventions, WhereStockfishWaitsItAnswers) {
  const Convention conventions[] = {
      {"ucinewgame and setoption during a search, then quit",
       {send("position startpos"), send("go infinite"),
        silent("^bestmove", 100), send("ucinewgame"),
        send("setoption name Hash value 32"), send("isready"),
        expect("^readyok$", 0), send("quit"), expect(anyMove, 500),
        exits(1000)}},
      {"an empty clock",
       {send("position startpos moves e2e4"),
        send("go wtime 0 btime 0 winc 0 binc 0"), expect(anyMove, 500)}},
      {"a clock for the other side only",
       {send("position startpos"), send("go btime 60000"),
        expect(anyMove, 500)}},
  };
  for (const Convention& convention : conventions)
    EXPECT_EQ(follow(ourEngine, convention), "") << convention.name;
}
