// clock_bench [--tc BASE+INC] [--games N] [--plies P] [--concurrency C]
//             COMMAND [COMMAND_B]
//
// A scripted GUI: N games (default 20) between two UCI engines, COMMAND
// against itself when COMMAND_B is not given, each started through /bin/sh,
// at a clock (default 1+0, seconds) kept as a GUI keeps it: an engine's
// time runs from the moment its go is written to the moment its bestmove
// is read, and the increment is added after its move. Game g starts from
// the match's random opening of 8 quiet plies for pair g / 2, the first
// engine White in even games, and goes on until the rules end it, P plies
// are played (default 400), or a clock falls below 0: a flag, which ends
// the game as a GUI ends it. C games run at once (default 1).
//
// Prints a line per game (its plies, how it ended, the least time each
// engine had left after a move) and a summary: the games' lengths, the
// flags, the least time left over all games in milliseconds and in per
// cent of the base, and the median of the time left after the last move.
// Nothing here asserts a time; the exit status is 1 when a flag fell, 2 on bad
// input or an engine that fails.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "match/MatchClock.h"
#include "match/MatchGame.h"
#include "match/MatchOpenings.h"
#include "match/UciProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Played {
  int plies = 0;
  std::string ending;
  bool flagged = false;
  microseconds least[2];  // by engine: the first, the second
  microseconds last[2];   // after each engine's last move
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "clock_bench: %s\n", why.c_str());
  std::exit(2);
}

Played playOne(int number, const std::string commands[2],
               const TimeControl& control, int plyCap) {
  std::unique_ptr<UciProcess> engines[2];
  for (int i = 0; i < 2; ++i) {
    std::string why;
    engines[i] = UciProcess::start(commands[i], milliseconds(10000), why);
    if (!engines[i]) fail(commands[i] + ": " + why);
    engines[i]->send("ucinewgame");
  }
  const Opening opening = randomOpening(uint64_t(number / 2), 8);
  marrowdale::GamePosition position = marrowdale::GamePosition::start();
  std::string moves;
  for (const marrowdale::Move move : opening.moves) {
    moves += ' ' + position.uciText(move);
    position.make(move);
  }
  Played game;
  microseconds left[2];  // by colour (black, white)
  left[0] = left[1] = milliseconds(control.base);
  for (int i = 0; i < 2; ++i) game.least[i] = game.last[i] = left[0];
  const int whiteEngine = number % 2 == 0 ? 0 : 1;
  auto ms = [](microseconds time) {
    return std::to_string(std::chrono::floor<milliseconds>(time).count());
  };
  for (game.plies = int(opening.moves.size()); game.plies < plyCap;
       ++game.plies) {
    PlayedGame::Result ignored;
    game.ending = endByRules(position, ignored);
    if (!game.ending.empty()) return game;
    const int side = position.sideToMove();
    const int engine =
        side == marrowdale::White ? whiteEngine : 1 - whiteEngine;
    UciProcess& player = *engines[engine];
    player.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
    const std::string inc = std::to_string(control.increment);
    const Clock::time_point asked = Clock::now();
    player.send("go wtime " + ms(left[marrowdale::White]) + " btime " +
                ms(left[marrowdale::Black]) + " winc " + inc + " binc " + inc);
    std::optional<std::string> line;
    const Clock::time_point end =
        asked + milliseconds(control.base) * 2 + milliseconds(10000);
    while ((line = player.readLine(std::chrono::duration_cast<milliseconds>(
                end - Clock::now()))) &&
           line->rfind("bestmove ", 0) != 0) {
    }
    const microseconds used =
        std::chrono::duration_cast<microseconds>(Clock::now() - asked);
    if (!line) fail(commands[engine] + " gave no bestmove");
    left[side] -= used;
    game.least[engine] = std::min(game.least[engine], left[side]);
    game.last[engine] = left[side];
    if (left[side] < microseconds(0)) {
      game.flagged = true;
      game.ending = "flag";
      return game;
    }
    left[side] += milliseconds(control.increment);
    std::istringstream words(*line);
    std::string word, text;
    words >> word >> text;
    const std::optional<marrowdale::Move> move = position.parseUci(text);
    if (!move)
      fail(commands[engine] + " played " + text + " in " + position.fen());
    moves += ' ' + text;
    position.make(*move);
  }
  game.ending = "ply cap";
  return game;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tc = "1+0";
  int games = 20, plyCap = 400, concurrency = 1;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(word + " needs a value");
      return argv[++i];
    };
    if (word == "--tc")
      tc = value();
    else if (word == "--games")
      games = std::atoi(value().c_str());
    else if (word == "--plies")
      plyCap = std::atoi(value().c_str());
    else if (word == "--concurrency")
      concurrency = std::max(1, std::atoi(value().c_str()));
    else
      commands.push_back(word);
  }
  if (commands.empty() || commands.size() > 2 || games < 1)
    fail(
        "usage: clock_bench [--tc BASE+INC] [--games N] [--plies P] "
        "[--concurrency C] COMMAND [COMMAND_B]");
  if (commands.size() == 1) commands.push_back(commands[0]);
  std::string why;
  const std::optional<TimeControl> control = parseTimeControl(tc, why);
  if (!control || control->moves > 0) fail("--tc " + tc + ": give BASE+INC");

  std::vector<Played> played(static_cast<size_t>(games));
  std::atomic<int> next{0};
  std::mutex printing;
  std::vector<std::thread> threads;
  for (int t = 0; t < std::min(concurrency, games); ++t)
    threads.emplace_back([&] {
      for (int g; (g = next++) < games;) {
        played[size_t(g)] = playOne(g, commands.data(), *control, plyCap);
        const Played& game = played[size_t(g)];
        std::lock_guard<std::mutex> guard(printing);
        std::printf(
            "game %2d: %3d plies, %-22s least left %6.1f ms, %6.1f ms\n", g + 1,
            game.plies, game.ending.c_str(),
            double(game.least[0].count()) / 1000,
            double(game.least[1].count()) / 1000);
        std::fflush(stdout);
      }
    });
  for (std::thread& thread : threads) thread.join();

  int flags = 0;
  microseconds least = milliseconds(control->base);
  std::vector<double> last;
  std::vector<int> plies;
  for (const Played& game : played) {
    flags += game.flagged;
    plies.push_back(game.plies);
    for (int i = 0; i < 2; ++i) {
      least = std::min(least, game.least[i]);
      last.push_back(double(game.last[i].count()) / 1000);
    }
  }
  std::sort(last.begin(), last.end());
  std::sort(plies.begin(), plies.end());
  const double leastMs = double(least.count()) / 1000;
  std::printf(
      "tc %s, %d games of %d to %d plies (median %d): %d flags; least time "
      "left %.1f ms (%.0f %% of the base); median left after the last move "
      "%.1f ms\n",
      control->text().c_str(), games, plies.front(), plies.back(),
      plies[plies.size() / 2], flags, leastMs,
      100.0 * leastMs / double(control->base), last[last.size() / 2]);
  return flags > 0 ? 1 : 0;
}
