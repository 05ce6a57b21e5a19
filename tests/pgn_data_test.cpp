// Loads every PGN file of the shared game collection and compares the
// number of games with a count taken from the raw text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pgn/GameStore.h"
#include "tests/SharedData.h"

// Occurrences of marker in the file, read line by line.
static int32_t countInLines(const std::filesystem::path& file,
                            const std::string& marker) {
  std::ifstream input(file);
  int32_t count = 0;
  for (std::string line; std::getline(input, line);) {
    for (size_t at = line.find(marker); at != std::string::npos;
         at = line.find(marker, at + 1)) {
      ++count;
    }
  }
  return count;
}

// True when the first non-blank character of the file is not "[": the text
// before the first tag then forms a game of its own.
static bool startsWithText(const std::filesystem::path& file) {
  std::ifstream input(file);
  char ch = 0;
  return static_cast<bool>(input >> ch) && ch != '[';
}

// Every game of these files carries one Event tag, except in the opening
// classification, where every game carries one ECO tag instead; the markers
// never stand inside a comment.
TEST(GameStoreData, EveryFileGivesTheGamesItsTagsAnnounce) {
  if (!std::filesystem::is_directory(sharedDataFolder)) {
    GTEST_SKIP() << "no game collection at " << sharedDataFolder;
  }
  const std::vector<std::filesystem::path> files = sharedPgnFiles();
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string marker = "[Event ";
    int32_t tagged = countInLines(file, marker);
    if (tagged == 0) {
      marker = "[ECO ";
      tagged = countInLines(file, marker);
    }
    const int32_t leading = startsWithText(file) ? 1 : 0;

    GameStore store;
    ASSERT_TRUE(store.load(file.string()));
    EXPECT_EQ(store.size(), tagged + leading);
    const std::string tagName = marker.substr(1);
    const int32_t withTag = static_cast<int32_t>(std::count_if(
        store.games.begin(), store.games.end(), [&](const GameRecord& game) {
          return std::any_of(
              game.tagTexts.begin(), game.tagTexts.end(),
              [&](std::string_view text) { return text.starts_with(tagName); });
        }));
    EXPECT_EQ(withTag, tagged);
  }
}

// Decoding runs over every token of every game without leaving the tokens.
TEST(GameStoreData, DecodingWalksEveryTokenOfEveryGame) {
  if (!std::filesystem::is_directory(sharedDataFolder)) {
    GTEST_SKIP() << "no game collection at " << sharedDataFolder;
  }
  for (const std::filesystem::path& file : sharedPgnFiles()) {
    SCOPED_TRACE(file.string());
    GameStore store;
    ASSERT_TRUE(store.load(file.string()));
    int64_t decoded = 0;
    for (int32_t index = 0; GameRecord* game = store.gameAt(index); ++index) {
      int32_t v[6];
      const int32_t tokenCount = static_cast<int32_t>(game->tokens.size());
      while (game->cursor < tokenCount) {
        const int32_t before = game->cursor;
        if (game->nextMove(v[0], v[1], v[2], v[3], v[4], v[5])) ++decoded;
        ASSERT_GT(game->cursor, before);
        ASSERT_LE(game->cursor, tokenCount);
      }
    }
    EXPECT_GT(decoded, 0);
  }
}
