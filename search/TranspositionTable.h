// What the search has learned about positions it met: for a position's
// key, the best move found, a score with the kind of bound it is, the
// depth it was searched to and the static evaluation. Four entries share
// a cache line; a new entry replaces the one of the same position, else
// an empty one, else the shallowest, an entry of an earlier search
// counting as shallower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "marrowdale/GamePosition.h"

namespace marrowdale {

enum class Bound : uint8_t { None, Upper, Lower, Exact };

struct TableEntry {
  uint64_t key = 0;
  uint16_t move = 0;
  int16_t score = 0;
  int16_t eval = 0;  // the static score, or unknownEval
  uint8_t depth = 0;
  uint8_t boundAndAge = 0;  // the bound in bits 0-1, the search in 2-7

  Bound bound() const { return Bound(boundAndAge & 3); }
  // No score reaches it: the static score was not needed, nor evaluated.
  static constexpr int unknownEval = -32768;
};

class TranspositionTable {
 public:
  // The largest table that fits in `megabytes` (at least one cluster).
  explicit TranspositionTable(size_t megabytes = 16);
  void resize(size_t megabytes);
  // Empties it: a new game starts from nothing, so that the same game is
  // played the same way whatever came before.
  void clear();
  // A new search: older entries give way first.
  void nextSearch() { age = uint8_t((age + 1) & 63); }

  // The entry of the key, or nullptr.
  const TableEntry* probe(uint64_t key) const;
  void store(uint64_t key, Move move, int score, int eval, int depth,
             Bound bound);

  // Scores of a mate are kept as the distance from the position, not from
  // the root, so that they hold wherever the position is met again.
  static int toTable(int score, int ply);
  static int fromTable(int score, int ply);

 private:
  struct alignas(64) Cluster {
    TableEntry entries[4];
  };
  Cluster& clusterOf(uint64_t key) { return clusters[key & mask]; }
  const Cluster& clusterOf(uint64_t key) const { return clusters[key & mask]; }

  std::vector<Cluster> clusters;
  uint64_t mask = 0;
  uint8_t age = 0;
};

}  // namespace marrowdale
