// The clocks of a match's games (MatchClock.h).
#include "match/MatchClock.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Converts time controls and clock readings between text and milliseconds, and keeps the two
// players' clocks of a game. Every seconds field, of a time control or of a clock text, is read by
// secondsOf, which refuses bad text instead of guessing. GameClock counts in microseconds and
// tells whole milliseconds. Its charge must be called once for each move, because it also advances
// the move count from which movesToGo and the period's end are worked out.
constexpr int64_t day = 86400000;  // milliseconds
constexpr int mostMovesAPeriod = 1000;

// Seconds with up to three decimals, as milliseconds: "10", "0.1", "1:30".
std::optional<int64_t> secondsOf(std::string_view text) {
  int64_t minutes = 0;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view whole = text.substr(0, colon);
    const auto [end, error] =
        std::from_chars(whole.data(), whole.data() + whole.size(), minutes);
    // from_chars takes a leading minus and stops at the first character that is no digit, so the
    // sign and the end are both checked here. The upper bound is 1440 minutes, a day.
    if (error != std::errc() || end != whole.data() + whole.size() ||
        minutes < 0 || minutes > day / 60000)
      return std::nullopt;
    text = text.substr(colon + 1);
  }
  if (text.empty() || text.size() > 20 || text.front() == '.')
    return std::nullopt;
  int64_t whole = 0, fraction = 0, scale = 1000;
  size_t at = 0;
  for (; at < text.size() && text[at] != '.'; ++at) {
    // At most nine digits are taken before the point, so the product with 1000 stays far inside 64
    // bits.
    if (text[at] < '0' || text[at] > '9' || at >= 9) return std::nullopt;
    whole = whole * 10 + (text[at] - '0');
  }
  if (at < text.size()) {
    if (at + 1 == text.size()) return std::nullopt;  // "10."
    for (++at; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9' || scale == 1) return std::nullopt;
      // The scale falls to 100, 10 and 1 as decimals are read: "0.25" gives 2 * 100 + 5 * 10 =
      // 250. Once it is 1, a fourth decimal is refused.
      scale /= 10;
      fraction += (text[at] - '0') * scale;
    }
  }
  // After minutes the seconds must stay below 60: "1:75" is refused, while "75" alone is 75
  // seconds.
  if (colon != std::string_view::npos && whole >= 60) return std::nullopt;
  return (minutes * 60 + whole) * 1000 + fraction;
}

std::string secondsText(int64_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  if (const int64_t rest = milliseconds % 1000) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", int(rest));
    // 1500 ms gives ".500", cut to ".5". The cutting stops in time because the rest is not 0 and
    // so has another digit.
    std::string fraction = digits;
    while (fraction.back() == '0') fraction.pop_back();
    text += fraction;
  }
  return text;
}

}  // namespace

std::string TimeControl::text() const {
  std::string written =
      (moves > 0 ? std::to_string(moves) + "/" : std::string()) +
      secondsText(base);
  if (increment > 0) {
    written += '+';
    written += secondsText(increment);
  }
  return written;
}

std::optional<TimeControl> parseTimeControl(std::string_view text,
                                            std::string& why) {
  const std::string given(text);
  // Filled before the first check, so that each early return has its reason; only success clears
  // it.
  why = given + ": give [MOVES/]BASE[+INC], in seconds (10+0.1, 40/60)";
  TimeControl control;
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view moves = text.substr(0, slash);
    const auto [end, error] = std::from_chars(
        moves.data(), moves.data() + moves.size(), control.moves);
    if (error != std::errc() || end != moves.data() + moves.size() ||
        control.moves < 1 || control.moves > mostMovesAPeriod)
      return std::nullopt;
    text = text.substr(slash + 1);
  }
  const size_t plus = text.find('+');
  const std::optional<int64_t> base = secondsOf(text.substr(0, plus));
  const std::optional<int64_t> increment =
      plus == std::string_view::npos ? std::optional<int64_t>(0)
                                     : secondsOf(text.substr(plus + 1));
  if (!base || !increment) return std::nullopt;
  // secondsOf gives no negative value, so the increment needs only its upper bound.
  if (*base <= 0 || *base > day || *increment > day) {
    why = given + ": the base time is above 0 and neither it nor the " +
          "increment is above a day";
    return std::nullopt;
  }
  control.base = *base;
  control.increment = *increment;
  why.clear();
  return control;
}

std::string clockText(int64_t milliseconds) {
  const bool overdrawn = milliseconds < 0;
  // The sign is written apart, so each field below is taken from a positive number: 3723456 gives
  // 1, 62 % 60 = 2, 3723 % 60 = 3 and 456.
  const int64_t left = std::abs(milliseconds);
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%03lld",
                overdrawn ? "-" : "", (long long)(left / 3600000),
                (long long)(left / 60000 % 60), (long long)(left / 1000 % 60),
                (long long)(left % 1000));
  return text;
}

std::optional<int64_t> clockMilliseconds(std::string_view text) {
  const bool overdrawn = !text.empty() && text.front() == '-';
  if (overdrawn) text.remove_prefix(1);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  int64_t hours = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + colon, hours);
  if (error != std::errc() || end != text.data() + colon || hours < 0 ||
      hours > 1000)
    return std::nullopt;
  const std::optional<int64_t> rest = secondsOf(text.substr(colon + 1));
  // The rest needs a colon of its own, or "1:30" would pass as one hour and 30 seconds. In
  // "1:02:03.456" the rest is 123456 ms and the total 3723456.
  if (!rest || text.substr(colon + 1).find(':') == std::string_view::npos)
    return std::nullopt;
  const int64_t total = hours * 3600000 + *rest;
  return overdrawn ? -total : total;
}

GameClock::GameClock(const TimeControl& control) : control(control) {
  timeLeft[0] = timeLeft[1] = std::chrono::milliseconds(control.base);
}

int64_t GameClock::millisecondsLeft(int side) const {
  // Rounded down, not towards zero: a clock overdrawn by half a millisecond tells -1, not 0.
  return std::chrono::floor<std::chrono::milliseconds>(timeLeft[side]).count();
}

int GameClock::movesToGo(int side) const {
  // With 40 moves a period this is 40 before the first move, 1 after 39 moves, and 40 again after
  // the 40th.
  return control.moves > 0 ? control.moves - movesMade[side] % control.moves
                           : 0;
}

bool GameClock::charge(int side, Microseconds used, Microseconds margin) {
  timeLeft[side] -= used;
  // Tested before the increment is added, so the increment cannot save a late move. An overdraft
  // within the margin is carried on: 100 ms left, 120 used and an increment of 100 leave 80.
  if (timeLeft[side] < -margin) return false;
  timeLeft[side] += std::chrono::milliseconds(control.increment);
  ++movesMade[side];
  if (control.moves > 0 && movesMade[side] % control.moves == 0)
    timeLeft[side] += std::chrono::milliseconds(control.base);
  return true;
}
