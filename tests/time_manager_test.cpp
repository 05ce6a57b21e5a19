// The search's time management: a game played move after move on its
// budget, every move taking the whole of its maximum, keeps its clock
// above the move overhead on every control (sudden death, increment,
// moves to go), keeps a quarter of a short clock after 400 plies, and
// answers an empty clock at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "search/TimeManager.h"

using namespace marrowdale;

namespace {

struct Control {
  const char* name;
  int64_t base, increment;
  int moves;  // of a period; 0: none
};

using Microseconds = std::chrono::microseconds;

// A game of `plies` plies in which every move takes `extra` more than its
// budget's maximum, the clock kept in microseconds and told in whole
// milliseconds; the least time in milliseconds the side's clock shows
// after a move, before any time is added.
int64_t leastLeft(const Control& control, int plies, Microseconds extra,
                  int64_t* last = nullptr) {
  Microseconds left = std::chrono::milliseconds(control.base);
  Microseconds least = left;
  for (int ply = 0; ply < plies; ply += 2) {
    SearchLimits limits;
    limits.time[White] = limits.time[Black] = left.count() / 1000;
    limits.increment[White] = limits.increment[Black] = control.increment;
    const int made = ply / 2;
    limits.movesToGo =
        control.moves > 0 ? control.moves - made % control.moves : 0;
    const std::optional<TimeBudget> budget = timeBudget(limits, White, ply);
    EXPECT_TRUE(budget.has_value());
    if (!budget) return 0;
    EXPECT_TRUE(budget->fromClock);
    EXPECT_LE(budget->optimum, budget->maximum);
    left -= budget->maximum + extra;
    least = std::min(least, left);
    left += std::chrono::milliseconds(control.increment);
    if (control.moves > 0 && (made + 1) % control.moves == 0)
      left += std::chrono::milliseconds(control.base);
  }
  if (last) *last = left.count() / 1000;
  return least.count() / 1000;
}

}  // namespace

TEST(TimeManager, KeepsTheClockAboveTheOverheadOnEveryControl) {
  const Control controls[] = {
      {"1 s", 1000, 0, 0},
      {"200 ms", 200, 0, 0},
      {"10 s + 0.1", 10000, 100, 0},
      {"1 min + 1", 60000, 1000, 0},
      {"40 moves in 60 s", 60000, 0, 40},
      {"40 moves in 1 s", 1000, 0, 40},
      {"1 move in 50 ms", 50, 0, 1},
      {"100 ms + 100", 100, 100, 0},
      {"20 ms + 0", 20, 0, 0},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    // Every move takes its maximum: the overhead is what is left over
    // for the lag a GUI adds.
    EXPECT_GE(leastLeft(control, 800, Microseconds(0)),
              defaultMoveOverhead - 1);
  }
}

// Stockfish keeps 35 to 54 % of a second after 400 plies; the budget
// keeps half of a short clock when every move takes its maximum, and a
// third when a GUI adds a millisecond to each, as polyglot under load
// does; it does spend a tenth.
TEST(TimeManager, KeepsAThirdOfAShortClockAfter400Plies) {
  for (const Control& control :
       {Control{"1 s", 1000, 0, 0}, Control{"200 ms", 200, 0, 0}}) {
    SCOPED_TRACE(control.name);
    int64_t last = 0;
    leastLeft(control, 400, Microseconds(0), &last);
    EXPECT_GT(last, control.base / 2);
    EXPECT_LT(last, control.base * 9 / 10);
    if (control.base >= 1000) {
      leastLeft(control, 400, Microseconds(1000), &last);
      EXPECT_GT(last, control.base / 3);
    }
  }
}

TEST(TimeManager, AnswersAnEmptyClockAtOnce) {
  for (const int64_t left :
       {int64_t{-50}, int64_t{0}, int64_t{5}, defaultMoveOverhead}) {
    SCOPED_TRACE(left);
    SearchLimits limits;
    limits.time[White] = left;
    const std::optional<TimeBudget> budget = timeBudget(limits, White, 30);
    ASSERT_TRUE(budget.has_value());
    EXPECT_EQ(budget->optimum.count(), 0);
    EXPECT_EQ(budget->maximum, std::chrono::milliseconds(1));
  }
  // A move time is searched to its end; no time at all is no budget.
  SearchLimits movetime;
  movetime.movetime = 250;
  const std::optional<TimeBudget> fixed = timeBudget(movetime, Black, 0);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->maximum, std::chrono::milliseconds(250));
  EXPECT_FALSE(fixed->fromClock);
  SearchLimits none;
  none.time[White] = 1000;  // the other side's clock
  EXPECT_FALSE(timeBudget(none, Black, 0).has_value());
  none.time[Black] = 1000;
  none.infinite = true;
  EXPECT_FALSE(timeBudget(none, Black, 0).has_value());
}

// The move overhead is kept back: a larger one leaves less to spend.
TEST(TimeManager, KeepsTheMoveOverheadBack) {
  SearchLimits limits;
  limits.time[White] = 1000;
  limits.moveOverhead = 0;
  EXPECT_EQ(timeBudget(limits, White, 0)->optimum,
            std::chrono::milliseconds(1000 / 50));
  // 500 ms left over the overhead, less than the reserve: a quarter of it
  // is spent from.
  limits.moveOverhead = 500;
  EXPECT_EQ(timeBudget(limits, White, 0)->optimum,
            std::chrono::microseconds(500 * 1000 / 4 / 50));
  // The reserve is the overhead for 50 moves: 500 ms of 1.5 s.
  limits.time[White] = 1500;
  limits.moveOverhead = 10;
  EXPECT_EQ(timeBudget(limits, White, 0)->optimum,
            std::chrono::microseconds((1490 - 500) * 1000 / 50));
  // An increment is mostly spent, never more than three quarters of the
  // clock.
  limits.time[White] = 1000;
  limits.moveOverhead = 0;
  limits.increment[White] = 100000;
  EXPECT_EQ(timeBudget(limits, White, 0)->maximum,
            std::chrono::milliseconds(750));
}

// Any 64-bit count a GUI sends is a long time, never one that wraps
// round into none: a move time or a clock that large gives a search of at
// least a day, not out of time as it starts, and an increment that large
// spends three quarters of the clock, as any increment beyond it does.
TEST(TimeManager, TakesTheLargestTimesAsLongOnes) {
  constexpr int64_t largest = std::numeric_limits<int64_t>::max();
  const GamePosition start = GamePosition::start();
  const auto now = TimeManager::Clock::now();
  SearchLimits movetime;
  movetime.movetime = largest;
  SearchLimits clock;
  clock.time[White] = largest;
  for (const SearchLimits& limits : {movetime, clock}) {
    const std::optional<TimeBudget> budget = timeBudget(limits, White, 0);
    ASSERT_TRUE(budget.has_value());
    EXPECT_GE(budget->optimum, std::chrono::hours(24));
    TimeManager manager(limits, start);
    manager.start(now);
    EXPECT_FALSE(manager.outOfTime(now + std::chrono::seconds(1)));
    EXPECT_TRUE(manager.mayBeginIteration(now + std::chrono::seconds(1)));
  }
  SearchLimits increment;
  increment.time[White] = 1000;
  increment.increment[White] = largest;
  EXPECT_EQ(timeBudget(increment, White, 0)->optimum,
            std::chrono::microseconds((1000 - defaultMoveOverhead) * 750));
}
