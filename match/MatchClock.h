// The clocks of a match's games, kept by the match as a GUI keeps them:
// each player's time runs from the moment it is asked for a move to the
// moment its move is read, and a move that oversteps the time left by more
// than the time margin loses the game.
//
// A time control is written as the match's command line and the PGN
// TimeControl tag write it: "[MOVES/]BASE[+INC]", BASE and INC in seconds
// (BASE also as minutes:seconds). "10+0.1" is 10 seconds for the game and
// 0.1 more after each move; "40/60" is 60 seconds for every 40 moves,
// given again when they are played; "40/60+0.5" both.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TimeControl {
  int64_t base = 0;       // milliseconds each player starts with
  int64_t increment = 0;  // milliseconds added after each of its moves
  int moves = 0;          // moves of a period, then `base` again; 0: none

  // As the PGN tag writes it, seconds with no needless digits: "10+0.1".
  std::string text() const;
};

// The time control the text names; none, with the reason in `why`, for
// text that is none or one without time to play (a base of 0, a base or
// an increment above a day, a period of more than 1000 moves).
std::optional<TimeControl> parseTimeControl(std::string_view text,
                                            std::string& why);

// "1:02:03.456", as the PGN %clk comment writes a clock; negative for an
// overdrawn one.
std::string clockText(int64_t milliseconds);
// The milliseconds of such a text; none when it is none.
std::optional<int64_t> clockMilliseconds(std::string_view text);

// Both players' clocks in one game, by colour (black, white).
class GameClock {
 public:
  using Microseconds = std::chrono::microseconds;

  explicit GameClock(const TimeControl& control);

  // The time the side has left, in whole milliseconds, as it is told.
  int64_t millisecondsLeft(int side) const;
  Microseconds left(int side) const { return timeLeft[side]; }
  // The moves until the side's clock is given its base again; 0 when the
  // control has no periods.
  int movesToGo(int side) const;
  // Charges a move that took `used`: false when it overstepped the time
  // left by more than `margin` (the clock then shows what was overdrawn).
  // Otherwise the increment is added, and the base at a period's end.
  bool charge(int side, Microseconds used, Microseconds margin);

 private:
  TimeControl control;
  Microseconds timeLeft[2];
  int movesMade[2] = {0, 0};
};
