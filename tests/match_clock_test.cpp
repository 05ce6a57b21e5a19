// The match's clock: time controls read and written as the PGN tag writes
// them, clocks charged with increments and periods, a loss beyond the
// margin, and a match at a clock with its %clk comments and the least
// time left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/MatchClock.h"
#include "tests/MatchFixture.h"

using namespace match_fixture;

TEST(MatchClock, ReadsAndWritesTimeControls) {
  struct Case {
    const char* text;
    int64_t base, increment;
    int moves;
    const char* written;  // empty: refused
  } cases[] = {
      {"10+0.1", 10000, 100, 0, "10+0.1"},
      {"1+0", 1000, 0, 0, "1"},
      {"0.2", 200, 0, 0, "0.2"},
      {"40/60", 60000, 0, 40, "40/60"},
      {"40/1:30+0.5", 90000, 500, 40, "40/90+0.5"},
      {"2:00+1", 120000, 1000, 0, "120+1"},
      {"0.125+0.015", 125, 15, 0, "0.125+0.015"},
      {"", 0, 0, 0, ""},
      {"fast", 0, 0, 0, ""},
      {"0", 0, 0, 0, ""},
      {"0+1", 0, 0, 0, ""},
      {"10+", 0, 0, 0, ""},
      {"+1", 0, 0, 0, ""},
      {"10.", 0, 0, 0, ""},
      {".5", 0, 0, 0, ""},
      {"-5", 0, 0, 0, ""},
      {"1e3", 0, 0, 0, ""},
      {"0.0001", 0, 0, 0, ""},
      {"0/10", 0, 0, 0, ""},
      {"1001/10", 0, 0, 0, ""},
      {"1:60", 0, 0, 0, ""},
      {"86401", 0, 0, 0, ""},
      {"99999999999999999999", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<TimeControl> control = parseTimeControl(c.text, why);
    ASSERT_EQ(control.has_value(), *c.written != 0) << why;
    if (!control) {
      EXPECT_NE(why.find(c.text), std::string::npos) << why;
      continue;
    }
    EXPECT_EQ(control->base, c.base);
    EXPECT_EQ(control->increment, c.increment);
    EXPECT_EQ(control->moves, c.moves);
    EXPECT_EQ(control->text(), c.written);
  }
  for (const int64_t ms : {int64_t{0}, int64_t{412}, int64_t{3723456},
                           int64_t{-5}, int64_t{59999}}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(clockMilliseconds(clockText(ms)), ms);
  }
  EXPECT_EQ(clockText(3723456), "1:02:03.456");
  EXPECT_FALSE(clockMilliseconds("12.5").has_value());
}

// Each move is charged and earns its increment; a period's end gives the
// base again; a move beyond the margin loses.
TEST(MatchClock, ChargesMovesAndKnowsAnOverstep) {
  using std::chrono::milliseconds;
  GameClock clock(TimeControl{1000, 10, 2});
  EXPECT_EQ(clock.movesToGo(1), 2);
  EXPECT_TRUE(clock.charge(1, milliseconds(300), milliseconds(0)));
  EXPECT_EQ(clock.millisecondsLeft(1), 710);
  EXPECT_EQ(clock.movesToGo(1), 1);
  EXPECT_TRUE(clock.charge(1, milliseconds(700), milliseconds(0)));
  EXPECT_EQ(clock.millisecondsLeft(1), 1020);  // 10 + 10 + the base again
  EXPECT_EQ(clock.movesToGo(1), 2);
  EXPECT_EQ(clock.millisecondsLeft(0), 1000);  // the other clock stood
  EXPECT_FALSE(clock.charge(0, milliseconds(1001), milliseconds(0)));
  GameClock lenient(TimeControl{100, 0, 0});
  EXPECT_TRUE(lenient.charge(0, milliseconds(150), milliseconds(60)));
  EXPECT_EQ(lenient.millisecondsLeft(0), -50);
  EXPECT_FALSE(lenient.charge(0, milliseconds(20), milliseconds(60)));
}

// A match at a clock: the time control in every game's tags, every move
// played with the mover's time left, no game lost on time, the least time
// left in the summary; the PGN read by pgn-extract.
TEST_F(MatchTest, PlaysAtAClockKeptByTheMatch) {
  const Json result =
      matchJson({"pst", "uci:" + uciEngine + " material", "--games", "2",
                 "--tc", "0.5+0.05", "--concurrency", "2", "--pgn", "tc.pgn"});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["timeControl"], "0.5+0.05");
  EXPECT_EQ(result["endings"].count("no move in time"), 0u);
  for (const char* player : {"first", "second"}) {
    ASSERT_TRUE(result["leastTimeLeft"][player].is_number()) << player;
    EXPECT_GT(result["leastTimeLeft"][player].get<int>(), 50);
    EXPECT_LE(result["leastTimeLeft"][player].get<int>(), 550);
  }
  const std::string pgn = text("tc.pgn");
  EXPECT_EQ(countOf(pgn, "[TimeControl \"0.5+0.05\"]"), 2);
  int plies = 0;
  for (size_t at = pgn.find("[PlyCount \""); at != std::string::npos;
       at = pgn.find("[PlyCount \"", at + 1))
    plies += std::stoi(pgn.substr(at + 11));
  EXPECT_EQ(countOf(pgn, "{[%clk 0:00:0"), plies - 2 * 8);  // 8 opening plies
  if (std::filesystem::exists("/usr/games/pgn-extract")) {
    const RunResult extracted =
        runProgram("/usr/games/pgn-extract",
                   {"-s", "-o", "checked.pgn", "tc.pgn"}, "", workDir.string());
    EXPECT_EQ(extracted.errors, "");
    EXPECT_EQ(countOf(text("checked.pgn"), "[Event "), 2);
  }
}
