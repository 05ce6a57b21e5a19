// perft_bench [--passes P]
//
// The evaluator library's legal move generator on one thread: perft with
// bulk counting (the moves of the last ply are counted, not made) over the
// standard test positions, P passes (default 3). Prints the nodes, the
// best pass's time and nodes a second, and whether every count is the
// published one. Nothing here asserts a time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "tests/PerftCounts.h"

namespace {

// The standard positions at depths that take a few tenths of a second
// each: no more than 200 million paths.
const std::vector<publishedPerft::Case> cases =
    publishedPerft::casesUpTo(200000000);

}  // namespace

int main(int argc, char** argv) {
  int passes = 3;
  if (argc == 3 && std::strcmp(argv[1], "--passes") == 0)
    passes = std::max(1, std::atoi(argv[2]));
  uint64_t nodes = 0;
  double best = 0.0;
  bool published = true;
  for (int pass = 0; pass < passes; ++pass) {
    uint64_t counted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const publishedPerft::Case& c : cases) {
      marrowdale::GamePosition game = *marrowdale::GamePosition::fromFen(c.fen);
      const uint64_t count = game.perft(c.depth);
      published &= count == c.count;
      counted += count;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    if (pass == 0 || seconds < best) best = seconds;
    nodes = counted;
  }
  std::printf("positions: %zu\n", std::size(cases));
  std::printf("perft nodes: %llu\n", static_cast<unsigned long long>(nodes));
  std::printf("perft seconds: %.3f\n", best);
  std::printf("perft nodes/s: %.0f\n", static_cast<double>(nodes) / best);
  std::printf("published counts: %s\n", published ? "yes" : "NO");
  return published ? 0 : 1;
}
