// The list of every game read, in load order.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "pgn/GameRecord.h"

class GameStore {
 public:
  // Reads the whole file and appends one record per game. False only when
  // the file cannot be opened or is no regular file (a directory, FIFO or
  // device); the store is then unchanged.
  bool load(std::string fileName);
  // The same reading over any stream (used by tests and fuzzing).
  void loadStream(std::istream& input);

  // The record at index, with its move cursor rewound; nullptr when the
  // index is negative or past the end.
  GameRecord* gameAt(int32_t index);
  int32_t size() const { return static_cast<int32_t>(games.size()); }

  std::vector<GameRecord> games;
  // Where each game's text begins in the input it was read from, in
  // bytes: its first tag or, for text before any tag, its first token.
  // The text before the first game (a byte-order mark, blank lines) and
  // the blanks after a game belong to no game's start.
  std::vector<uint64_t> gameOffsets;
};
