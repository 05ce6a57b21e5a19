// eval's bulk forms, on every core: a batch of FEN or EPD lines, and every
// position the harvest takes from PGN files. The input is read as a
// stream and worked on in parts on several threads; the answers come in
// input order and do not depend on the thread count.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

#include "marrowdale/Evaluation.h"

class GameStore;

struct BulkOptions {
  bool json = false;
  size_t threads = 1;
  std::string castled;  // for a batch: white, black, both or empty
};

// Marks the kings that have castled, which a FEN cannot say: "white",
// "black", "both", or none for anything else.
void setCastled(marrowdale::Position& position, const std::string& which);

// The longest line a batch takes, line end aside: far longer than any FEN
// or EPD line. A longer line is read to its end and dropped with an error
// line, so that no input (not even an endless one like /dev/zero) makes
// the tool hold more than this of a line.
constexpr size_t longestBatchLine = size_t{1} << 16;

// Evaluates one position a line: of each line the first four fields
// (placement, side to move, castling, en passant), blank lines passed
// over. One answer a line on standard output, an error line naming the
// line's number on standard error for a line that holds no usable
// position or is too long; false when there was one.
bool evaluateBatch(std::streambuf& input, const marrowdale::Weights& weights,
                   const BulkOptions& options);

// Evaluates every position the learner's harvest takes from the games, as
// it took them (each king castled or not as the game made it): game by
// game in load order, within a game by ply. One answer a position.
void evaluateHarvest(GameStore& games, const marrowdale::Weights& weights,
                     const BulkOptions& options);
