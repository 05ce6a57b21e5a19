// The openings of a match: the positions its pairs of games start from,
// read from a file (tool/OpeningFiles.h) or drawn here, and the order the
// pairs take them in.
//
//   - A PGN file: each game's moves from its start (its FEN tag, or the
//     standard position), cut after `plies` plies.
//   - An EPD file: each line's first four fields are a position
//     (placement, side to move, castling, en passant).
//   - None: `plies` random quiet moves (no capture, no check, no
//     promotion, none that ends the game) from the standard start, drawn
//     for each pair from a fixed seed, so that every run plays the same
//     openings.
//
// Pair p takes the opening `start` + p: of the file's in their order, or
// in an order shuffled by the seed (each opening once before any comes
// again), going round when they run out; of the drawn ones, the seed's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "match/MatchGame.h"

struct OpeningOrder {
  bool random = false;  // the file's openings shuffled by the seed
  uint64_t seed = 0;    // also draws other random openings when not 0
  uint64_t start = 0;   // the opening of the first pair, from 0
};

// The random opening of pair `pair`.
Opening randomOpening(uint64_t pair, int plies, uint64_t seed = 0);

class OpeningSequence {
 public:
  // `fromFile` empty: random openings of `plies` plies.
  OpeningSequence(std::vector<Opening> fromFile, int plies, OpeningOrder order);
  // The opening of pair `pair`.
  Opening ofPair(uint64_t pair) const;

 private:
  std::vector<Opening> openings;
  std::vector<size_t> order;  // indices into openings
  int plies;
  OpeningOrder settings;
};
