// The published perft counts of the chess programming community's six
// standard test positions (the start position, "Kiwipete" and positions 3
// to 6), depth by depth, for every test and benchmark that counts move
// paths. Each user takes each position at the deepest depth whose count
// stays under a bound of its own, so that one table serves a quick test
// under the sanitizers and a benchmark of seconds alike.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace publishedPerft {

struct Published {
  const char* name;
  const char* fen;
  // counts[d - 1] paths of d plies; 0 past the depths published here.
  std::array<uint64_t, 7> counts;
};

inline constexpr Published positions[] = {
    {"start",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     {20, 400, 8902, 197281, 4865609, 119060324, 0}},
    {"Kiwipete",
     "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 4085603, 193690690, 0, 0}},
    {"position 3",
     "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
     {14, 191, 2812, 43238, 674624, 11030083, 178633661}},
    {"position 4",
     "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
     {6, 264, 9467, 422333, 15833292, 0, 0}},
    {"position 5",
     "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
     {44, 1486, 62379, 2103487, 89941194, 0, 0}},
    {"position 6",
     "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 "
     "10",
     {46, 2079, 89890, 3894594, 164075551, 0, 0}},
};

struct Case {
  const char* fen;
  int depth;
  uint64_t count;
};

// Positions first to last (indexes of positions), each at the
// deepest published depth whose count is at most `largest`.
inline std::vector<Case> casesUpTo(uint64_t largest, int first = 0,
                                   int last = 5) {
  std::vector<Case> cases;
  for (int i = first; i <= last; ++i) {
    const Published& position = positions[i];
    int depth = 0;
    while (depth < int(position.counts.size()) && position.counts[depth] != 0 &&
           position.counts[depth] <= largest)
      ++depth;
    if (depth > 0)
      cases.push_back({position.fen, depth, position.counts[depth - 1]});
  }
  return cases;
}

}  // namespace publishedPerft
