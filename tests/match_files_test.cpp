// The files of `marrowdale match`: a match stopped and resumed from its
// PGN file ends as one run would, only the unfinished game at the file's
// end is cut off, games of another match are refused, a second match
// cannot write into the file, a file with games is never emptied; and
// openings read from packed EPD files, openings the rules end at once left
// out with a count, a match without a game and --sprt before the players.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/MatchFixture.h"

using namespace match_fixture;

namespace {

// The games of a PGN text, each whole, by their text (dates left out).
std::vector<std::string> gamesOf(const std::string& pgn) {
  std::vector<std::string> games;
  const std::string text = withoutDates(pgn);
  for (size_t at = text.find("[Event "); at != std::string::npos;) {
    const size_t next = text.find("[Event ", at + 1);
    games.push_back(text.substr(at, next - at));
    at = next;
  }
  std::sort(games.begin(), games.end());
  return games;
}

// The summary without what only a resumed run says.
MatchTest::Json counted(MatchTest::Json summary) {
  summary.erase("resumed");
  return summary;
}

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The match of these tests, of `games` games.
std::vector<std::string> matchOf(const std::string& games) {
  return {"pst",     "material", "--games",       games,
          "--nodes", "2000",     "--concurrency", "3"};
}
const std::vector<std::string> match = matchOf("40");

}  // namespace

// A match stopped by a signal and resumed ends with the counts, the SPRT
// and the games of the same match run in one go.
TEST_F(MatchTest, AResumedMatchEndsAsOneRunWould) {
  const Json whole = matchJson(with(match, {"--pgn", "whole.pgn"}));
  ASSERT_FALSE(whole.is_discarded());

  // Stopped after some games (on three threads, possibly with a gap).
  const pid_t child = startMatch(with(match, {"--pgn", "stopped.pgn"}));
  ASSERT_TRUE(waitUntil(
      [&] { return countOf(text("stopped.pgn"), "[Round ") >= 3; }, 30));
  kill(child, SIGINT);
  waitFor(child);
  const int kept = countOf(text("stopped.pgn"), "[Round ");
  const Json resumed =
      matchJson(with(match, {"--pgn", "stopped.pgn", "--resume"}));
  ASSERT_FALSE(resumed.is_discarded());
  EXPECT_EQ(resumed["resumed"], kept);
  EXPECT_EQ(counted(resumed), counted(whole));
  EXPECT_EQ(gamesOf(text("stopped.pgn")), gamesOf(text("whole.pgn")));

  // A game cut short at the file's end (the match killed while it wrote
  // it) is cut off and played again; the games before it stay.
  const std::string full = text("whole.pgn");
  const size_t fifth = full.find("[Round \"5\"]");
  ASSERT_NE(fifth, std::string::npos);
  writeFile("cut.pgn", full.substr(0, fifth + 200));
  const RunResult cut = tool(
      with({"match"}, with(match, {"--pgn", "cut.pgn", "--resume", "--json"})));
  EXPECT_EQ(cut.exitStatus, 0) << cut.errors;
  EXPECT_NE(cut.errors.find("cut.pgn: an unfinished game at its end was cut "
                            "off; it is played again"),
            std::string::npos)
      << cut.errors;
  EXPECT_EQ(counted(Json::parse(cut.output)), counted(whole));
  EXPECT_EQ(gamesOf(text("cut.pgn")), gamesOf(full));

  // A finished match resumed plays nothing more.
  const Json again = matchJson(with(match, {"--pgn", "whole.pgn", "--resume"}));
  EXPECT_EQ(again["resumed"], 40);
  EXPECT_EQ(counted(again), counted(whole));
  EXPECT_EQ(text("whole.pgn"), full);
}

// Games that are not this match's are refused, and the file is left as
// it is.
TEST_F(MatchTest, AResumeRefusesGamesOfAnotherMatch) {
  ASSERT_EQ(tool(with({"match"}, with(matchOf("4"), {"--pgn", "four.pgn"})))
                .exitStatus,
            0);
  const std::string four = text("four.pgn");
  struct Case {
    std::vector<std::string> change;
    const char* says;
  } cases[] = {
      {{"--tc", "1+0"}, "game 1 (round 1): it was played without a clock"},
      {{"--plies", "6"}, "its opening is not the opening of its round"},
      {{"--seed", "5"}, "its opening is not the opening of its round"},
      {{}, "holds round 4, beyond --games 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const RunResult refused =
        tool(with({"match"}, with(with(matchOf(c.change.empty() ? "2" : "40"),
                                       {"--pgn", "four.pgn", "--resume"}),
                                  c.change)));
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.errors.find(c.says), std::string::npos) << refused.errors;
    EXPECT_EQ(text("four.pgn"), four);
  }
  // Other players: refused when they start, before any game.
  const RunResult others =
      tool({"match", "material", "pst", "--games", "40", "--nodes", "2000",
            "--pgn", "four.pgn", "--resume"});
  EXPECT_EQ(others.exitStatus, 2);
  EXPECT_NE(others.errors.find("played by pst against material, not by "
                               "material against pst"),
            std::string::npos)
      << others.errors;
  EXPECT_EQ(text("four.pgn"), four);
  // What is no PGN of a match.
  writeFile("other.pgn", "[Event \"club\"]\n[Round \"1\"]\n\n1. e4 1-0\n\n");
  const RunResult club =
      tool(with({"match"}, with(match, {"--pgn", "other.pgn", "--resume"})));
  EXPECT_EQ(club.exitStatus, 2);
  EXPECT_NE(club.errors.find("other.pgn: game 1 (round 1): its event is "
                             "another; it is no game of this match"),
            std::string::npos)
      << club.errors;
}

// Two matches given one PGN file: the second is refused while the first
// writes, which keeps every game whole. A match stopped before its first
// game leaves the file it resumes as it was, and a new one it made goes.
TEST_F(MatchTest, APgnFileHasOneWriterAndIsNeverEmptied) {
  const pid_t first =
      startMatch({"pst", "material", "--games", "100000", "--nodes", "2000",
                  "--concurrency", "2", "--pgn", "shared.pgn"});
  ASSERT_TRUE(waitUntil(
      [&] { return countOf(text("shared.pgn"), "[Round ") >= 2; }, 30));
  for (const bool resume : {false, true}) {
    std::vector<std::string> second = {
        "match", "pst", "material", "--games", "100000", "--pgn", "shared.pgn"};
    if (resume) second.push_back("--resume");
    const RunResult refused = tool(second);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.errors.find("shared.pgn: another match is writing it"),
              std::string::npos)
        << refused.errors;
  }
  kill(first, SIGINT);
  waitFor(first);
  const std::string shared = text("shared.pgn");
  EXPECT_EQ(shared.find('\0'), std::string::npos);
  EXPECT_EQ(countOf(shared, "[Event "), countOf(shared, "[PlyCount "));

  // Resumed, and stopped before a game: the file is as it was.
  const pid_t slow =
      startMatch({"pst", "material", "--games", "100000", "--nodes", "2000000",
                  "--concurrency", "2", "--pgn", "shared.pgn", "--resume"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(slow, SIGINT);
  waitFor(slow);
  EXPECT_EQ(text("shared.pgn"), shared);
  // A new file, and no game: no file.
  const pid_t fresh = startMatch({"pst", "material", "--games", "2", "--nodes",
                                  "2000000", "--pgn", "new.pgn"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(fresh, SIGINT);
  waitFor(fresh);
  EXPECT_FALSE(exists("new.pgn"));
  // A match without a finished game says so.
  const std::string said = text("summary.txt");
  EXPECT_NE(said.find("pst: no games\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Elo difference: none (no games)\n"), std::string::npos);
}

// EPD openings packed by gzip, xz and zstd are read as EPD; an opening the
// rules end at once (mate, stalemate) is left out, and counted.
TEST_F(MatchTest, ReadsPackedEpdAndLeavesOutEndedOpenings) {
  writeFile("book.epd",
            "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -\n"
            "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -\n"
            "7k/5Q2/6K1/8/8/8/8/8 b - -\n");
  for (const std::string packer : {"gzip", "xz", "zstd"}) {
    SCOPED_TRACE(packer);
    const std::string suffix = packer == "gzip" ? ".gz"
                               : packer == "xz" ? ".xz"
                                                : ".zst";
    const std::string packed = "book.epd" + suffix;
    const RunResult packing =
        runProgram("/bin/sh", {"-c", packer + " -c book.epd > " + packed}, "",
                   workDir.string());
    if (packing.exitStatus != 0) {
      ADD_FAILURE() << packer << " is not installed (scripts/install-deps.sh)";
      continue;
    }
    const RunResult played =
        tool({"match", "material", "pst", "--games", "2", "--nodes", "300",
              "--openings", packed, "--pgn", packer + ".pgn"});
    ASSERT_EQ(played.exitStatus, 0) << played.errors;
    EXPECT_NE(played.output.find("openings: " + packed +
                                 ", 1 positions (2 already ended by the rules "
                                 "left out), each played with both colours"),
              std::string::npos)
        << played.output;
    EXPECT_EQ(countOf(text(packer + ".pgn"),
                      "[FEN \"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR "
                      "w KQkq - 0 1\"]"),
              2);
  }
}

// --sprt takes its own words only: players after it are the players.
TEST_F(MatchTest, SprtLeavesThePlayersTheirPlace) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--sprt", "elo0=0", "elo1=10", "pst",
                                 "material"},
        {"--sprt", "elo0=0", "elo1=10", "alpha=0.1", "pst", "material"},
        {"pst", "--sprt", "elo0=0", "elo1=10", "material"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Json result = matchJson(
        with(words, {"--games", "2", "--nodes", "300", "--concurrency", "1"}));
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(result["first"], "pst");
    EXPECT_EQ(result["second"], "material");
    EXPECT_EQ(result["sprt"]["elo1"], 10.0);
  }
}
