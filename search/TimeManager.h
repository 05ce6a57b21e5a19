// How long a search may take: a move time as given, or a share of the time
// left on a clock. The share keeps a reserve for the lag a GUI adds to
// every move (the move overhead, once for this move and once for each
// of the next 50 moves, or of the moves to go; of a clock shorter than
// that, three quarters), plans for many moves still to come (more, the
// longer the game has gone on: a game that has gone long may go longer),
// adds most of the increment, and never spends more than three quarters
// of what is left, so that the clock does not run out however long a
// game lasts. A clock at or below the overhead is answered at once: the
// search's first iteration, cut at a millisecond.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "search/SearchLimits.h"

namespace marrowdale {

// The time a move may take, from when its clock starts: fractions of a
// millisecond, which a short clock late in a long game comes down to.
struct TimeBudget {
  using Microseconds = std::chrono::microseconds;
  // On a clock, iterations begin only in the first half of the optimum;
  // the search ends at the maximum.
  Microseconds optimum{0};
  Microseconds maximum{0};
  bool fromClock = false;  // a share of a clock, not a move time
};

// The budget of a search for `side`, `ply` plies into its game (counted
// from the game's first move); none when the limits give no time (nodes,
// depth or an infinite search alone).
std::optional<TimeBudget> timeBudget(const SearchLimits& limits, Colour side,
                                     int ply);

// The plies a position stands into its game, by its move number.
int gamePly(const GamePosition& game);

class TimeManager {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the limits for the side to move in `game`; the clock does not
  // run until start().
  TimeManager(const SearchLimits& limits, const GamePosition& game);

  // Whether the search runs against a clock or a move time.
  bool timed() const { return budget.has_value(); }
  // The clock runs from `now`: the search's start, or the ponderhit.
  void start(Clock::time_point now);
  bool started() const { return running; }
  // Whether the search must end now.
  bool outOfTime(Clock::time_point now) const;
  // Whether an iteration may begin after one that ended at `now`.
  bool mayBeginIteration(Clock::time_point now) const;

 private:
  std::optional<TimeBudget> budget;
  bool running = false;
  Clock::time_point deadline;   // the maximum
  Clock::time_point lastStart;  // half the optimum, on a clock
};

}  // namespace marrowdale
