// The openings of a match: the positions its pairs of games start from,
// read from a file (tool/OpeningFiles.h) or drawn here:
//
//   - A PGN file: each game's moves from its start (its FEN tag, or the
//     standard position), cut after `plies` plies; a game with fewer legal
//     moves gives no opening.
//   - An EPD file (a name ending in .epd, in any case): each line's first
//     four fields are a position (placement, side to move, castling,
//     en passant); blank lines are passed over, and any other line is bad
//     input.
//   - None: `plies` random quiet moves (no capture, no check, no
//     promotion) from the standard start, drawn for each pair from a fixed
//     seed, so that every run plays the same openings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "match/MatchGame.h"

// The random opening of pair `pair`.
Opening randomOpening(uint64_t pair, int plies);
