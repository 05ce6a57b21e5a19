// How long a search may take (TimeManager.h).
#include "search/TimeManager.h"

#include <algorithm>

namespace marrowdale {

namespace {

// The moves a game without moves to go is planned to last beyond this
// one: at least 50, and one more for each ply played, which keeps a
// quarter to a half of what is spent from after 400 plies.
int movesToPlanFor(int ply) { return 50 + std::max(ply, 0); }

// The moves whose lag the reserve holds: a GUI takes it whatever the
// engine does, however little it searches.
constexpr int64_t movesOfLagKept = 50;

// Times beyond about 35 years are taken as that long: what a GUI may send
// (any 64-bit count) stays far from overflowing once counted in
// microseconds, or in the clock's nanoseconds from now.
constexpr int64_t longestMilliseconds = int64_t{1} << 40;
int64_t bounded(int64_t milliseconds) {
  return std::clamp(milliseconds, -longestMilliseconds, longestMilliseconds);
}

}  // namespace

int gamePly(const GamePosition& game) {
  return 2 * (std::max(game.fullmoveNumber(), 1) - 1) +
         (game.sideToMove() == Black ? 1 : 0);
}

std::optional<TimeBudget> timeBudget(const SearchLimits& limits, Colour side,
                                     int ply) {
  using Microseconds = TimeBudget::Microseconds;
  if (limits.infinite) return std::nullopt;
  if (limits.movetime > 0) {
    const Microseconds movetime =
        std::chrono::milliseconds(bounded(limits.movetime));
    return TimeBudget{movetime, movetime, false};
  }
  if (!limits.time[side]) return std::nullopt;

  TimeBudget budget;
  budget.fromClock = true;
  const int64_t overhead =
      std::clamp<int64_t>(limits.moveOverhead, 0, largestMoveOverhead);
  const int64_t usable = (bounded(*limits.time[side]) - overhead) * 1000;  // µs
  if (usable <= 0) {  // overdrawn, or as good as: a move at once
    budget.maximum = std::chrono::milliseconds(1);
    return budget;
  }
  int64_t moves = movesToPlanFor(ply);
  if (limits.movesToGo > 0)
    moves = std::min<int64_t>(moves, int64_t(limits.movesToGo) + 1);
  // The reserve, the overhead of each move planned for (of 50 at most),
  // is not spent from; of a clock shorter than it, three quarters are
  // kept back.
  const int64_t reserve = overhead * 1000 * std::min(moves, movesOfLagKept);
  const int64_t spendable = std::max(usable - reserve, usable / 4);
  const int64_t increment =
      std::max<int64_t>(bounded(limits.increment[side]), 0) * 1000;
  budget.optimum = Microseconds(std::max<int64_t>(
      1, std::min(usable * 3 / 4, spendable / moves + increment * 3 / 4)));
  budget.maximum = budget.optimum;
  return budget;
}

TimeManager::TimeManager(const SearchLimits& limits, const GamePosition& game)
    : budget(timeBudget(limits, game.sideToMove(), gamePly(game))) {}

void TimeManager::start(Clock::time_point now) {
  running = true;
  if (!budget) return;
  deadline = now + budget->maximum;
  // A move time is searched to its end; a clock's share is not begun on
  // past its first half, since the iteration begun would not end in time.
  lastStart = budget->fromClock ? now + budget->optimum / 2 : deadline;
}

bool TimeManager::outOfTime(Clock::time_point now) const {
  return running && budget && now >= deadline;
}

bool TimeManager::mayBeginIteration(Clock::time_point now) const {
  return !running || !budget || now < lastStart;
}

}  // namespace marrowdale
