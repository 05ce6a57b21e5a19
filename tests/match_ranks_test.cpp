// The finished games a shared match passes between its ranks, as bytes
// and back: every field the PGN and the counts read, whatever its text
// holds, and bytes that are not such games refused.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "tool/MatchRanks.h"

namespace {

// A game on a clock from a position, with text that holds the writer's
// own separators (blanks, digits, newlines).
PlayedGame clockGame() {
  PlayedGame game;
  game.result = PlayedGame::BlackWon;
  game.termination = "time forfeit";
  game.reason = "white gave no move in time";
  game.white = "engine 12 3";
  game.black = "";
  game.startFen = "8/8/8/8/8/8/k7/K6R b - - 0 1";
  game.san = {"Ka3", "Rh3+", "Kb4\n"};
  game.openingPlies = 1;
  game.timeControl = "40/60+0.5";
  game.clocks = {61000, 0, -12};
  return game;
}

bool same(const PlayedGame& a, const PlayedGame& b) {
  return a.result == b.result && a.termination == b.termination &&
         a.reason == b.reason && a.white == b.white && a.black == b.black &&
         a.startFen == b.startFen && a.san == b.san &&
         a.openingPlies == b.openingPlies && a.timeControl == b.timeControl &&
         a.clocks == b.clocks;
}

}  // namespace

TEST(MatchRanks, GamesComeBackAsTheyWent) {
  std::map<int64_t, PlayedGame> games;
  games[0] = PlayedGame{};
  games[0].result = PlayedGame::Drawn;
  games[7] = clockGame();
  games[int64_t(1) << 40] = clockGame();
  const std::map<int64_t, PlayedGame> back = gamesFromBytes(gamesBytes(games));
  ASSERT_EQ(back.size(), games.size());
  for (const auto& [number, game] : games) {
    ASSERT_EQ(back.count(number), 1u) << number;
    EXPECT_TRUE(same(back.at(number), game)) << number;
  }
  EXPECT_TRUE(gamesFromBytes(gamesBytes({})).empty());
}

TEST(MatchRanks, ResumedGamesAndNamesComeBackAsTheyWent) {
  MatchSettings sent;
  sent.firstName = "a b\n1";
  sent.secondName = "pst";
  sent.finished[3] = clockGame();
  MatchSettings received;
  readResumed(resumedBytes(sent), received);
  EXPECT_EQ(received.firstName, sent.firstName);
  EXPECT_EQ(received.secondName, sent.secondName);
  ASSERT_EQ(received.finished.size(), 1u);
  EXPECT_TRUE(same(received.finished.at(3), sent.finished.at(3)));
}

TEST(MatchRanks, BytesThatAreNotGamesAreRefused) {
  std::map<int64_t, PlayedGame> games;
  games[2] = clockGame();
  const std::string bytes = gamesBytes(games);
  for (const std::string& broken :
       {std::string(), bytes.substr(0, bytes.size() - 1), bytes + "0 ",
        std::string("1 2 9 "), std::string("1 x "), std::string("-1 "),
        std::string("1 2 0 99999 ab")}) {
    SCOPED_TRACE(broken);
    EXPECT_THROW(gamesFromBytes(broken), std::runtime_error);
  }
}
