// The list of every game read, in load order.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "pgn/GameRecord.h"

// A game that the reading left out, being larger than a game may be.
struct RefusedGame {
  uint64_t offset;     // where its text begins, as gameOffsets counts
  std::string reason;  // "more than 67108864 bytes of text", ...
};

class GameStore {
 public:
  // Reads the whole file, plain or packed by gzip, xz or zstd (told by its
  // first bytes), and appends one record per game. False when the file
  // cannot be opened or is no regular file (a directory, FIFO or device),
  // when, with textOnly, it is binary, and when it does not read to its
  // end: it cannot be read on, or its packed data is damaged or cut short.
  // loadFault() then says why, and the store is unchanged: nothing of a
  // file that did not read whole is kept, since its last game would be cut
  // short.
  bool load(std::string fileName);
  // Why the last load refused the file ("no such file", "the gzip data
  // ends early: ..."); empty when it was read.
  const std::string& loadFault() const { return fault; }
  // The same reading over any stream (used by tests and fuzzing).
  void loadStream(std::istream& input);
  // The same reading over a stream buffer: what load reads a file through.
  void loadText(std::streambuf& input);

  // False: every game keeps only what its replay needs once it is read
  // (GameRecord::keepMovesOnly), neither its tags nor its tokens. The
  // learning needs nothing more; the text of a game is ten times larger.
  bool keepText = true;
  // True: load refuses a file whose text has a NUL byte among its first
  // bytes (CheckedText.h), as binary data and no PGN text.
  bool textOnly = false;

  // What one game may hold, far beyond any game a program or a person
  // records, so that no input, however large, is held whole in one game:
  // at most longestGameText bytes of text as it stands in the input (from
  // its first tag, or its first token, to the next game), and so no token
  // or tag text longer, and at most mostGameTexts tag texts and tokens. A
  // game that holds more is read to its end, its text dropped once it is
  // past the bound, and left out; the reading goes on with the next game,
  // and refusedGames() names it.
  static constexpr size_t longestGameText = size_t{64} << 20;
  static constexpr size_t mostGameTexts = size_t{1} << 20;
  // The games left out by the loads since the last load of a file (which
  // begins the list anew), in the order read.
  const std::vector<RefusedGame>& refusedGames() const { return refused; }

  // The record at index, with its move cursor rewound; nullptr when the
  // index is negative or past the end.
  GameRecord* gameAt(int32_t index);
  int32_t size() const { return static_cast<int32_t>(games.size()); }
  // The bytes the records hold, their room in the store included.
  size_t heapBytes() const;

  std::vector<GameRecord> games;
  // Where each game's text begins in the input it was read from, in
  // bytes: its first tag or, for text before any tag, its first token.
  // The text before the first game (a byte-order mark, blank lines) and
  // the blanks after a game belong to no game's start.
  std::vector<uint64_t> gameOffsets;

 private:
  std::string fault;
  std::vector<RefusedGame> refused;
};
