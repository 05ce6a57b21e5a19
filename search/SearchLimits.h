// What a search is told about when to end: nodes, depth, a move time, a
// clock with increment and moves to go, or nothing but a stop; and which
// root moves it may play. With them, the bounds and the naming of the
// UCI options that set up a search (Move Overhead, Hash), shared by the
// engine and the match's built-in players.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "marrowdale/GamePosition.h"

namespace marrowdale {

// The lag a move's answer takes to reach the clock that times it (a GUI's
// reading, a pipe, a scheduler), kept back from every clock, in
// milliseconds; the UCI option Move Overhead sets it.
constexpr int64_t defaultMoveOverhead = 10;
constexpr int64_t largestMoveOverhead = 5000;

// The transposition table's size in MiB, as the UCI option Hash sets it.
constexpr size_t defaultHashMegabytes = 16;
constexpr size_t largestHashMegabytes = 4096;

// Whether two UCI option names are one: they are told apart without regard
// to case.
inline bool sameOptionName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// When a search ends: at the first limit reached. No limit at all is a
// search to the greatest depth (or until stopped, for an infinite one).
struct SearchLimits {
  uint64_t nodes = 0;    // nodes searched; 0 for no limit
  int depth = 0;         // plies of the main search; 0 for no limit
  int64_t movetime = 0;  // milliseconds for this move; 0 for none
  // A clock by colour (black, white): the time left, below 0 when it is
  // overdrawn, none for a side without a clock; the increment a move; the
  // moves until the next time control (0: the clock is all there is).
  std::optional<int64_t> time[2];
  int64_t increment[2] = {0, 0};
  int movesToGo = 0;
  int64_t moveOverhead = defaultMoveOverhead;
  bool infinite = false;  // only a stop ends it
  // Pondering: searching on the opponent's time, with no limit of time
  // until a ponderhit puts the search on the clock, from that moment.
  bool ponder = false;
  std::vector<Move> searchMoves;  // the root moves to choose from; empty: all
};

}  // namespace marrowdale
