// Load throughput of the game store: reads one PGN file several times into
// fresh stores and prints megabytes and games per second.
//
//   load_bench [file.pgn [repeats]]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "pgn/GameStore.h"

// The size is taken once, and each pass then times constructing a store and loading it as one
// span; the store is destroyed after the clock is read. The passes share the best and total times
// and the last game count, from which the closing rates are worked out. A file that cannot be
// sized or loaded ends the run with status 1.
int main(int argc, char** argv) {
  // Arguments
  const std::string fileName =
      argc > 1 ? argv[1]
               : std::string(MARROWDALE_SOURCE_DIR) +
                     "/../shared/data/selfplay-annotated.pgn";
  // atoi yields 0 for text that is not a number, and the floor of 1 keeps the mean from dividing
  // by zero.
  const int32_t repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::error_code error;
  const uintmax_t bytes = std::filesystem::file_size(fileName, error);
  if (error) {
    std::cout << "cannot read " << fileName << "\n";
    return 1;
  }

  // Timed loads, each into a fresh store
  double bestSeconds = 0;
  double totalSeconds = 0;
  int32_t games = 0;
  for (int32_t run = 0; run < repeats; ++run) {
    const auto start = std::chrono::steady_clock::now();
    GameStore store;
    if (!store.load(fileName)) {
      std::cout << "cannot open " << fileName << "\n";
      return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    games = store.size();
    totalSeconds += seconds;
    // The first run must set the best time, since no elapsed time falls below the initial 0.
    if (run == 0 || seconds < bestSeconds) bestSeconds = seconds;
  }

  // Figures
  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double meanSeconds = totalSeconds / repeats;
  std::cout << fileName << ": " << megabytes << " MB, " << games << " games, "
            << repeats << " loads\n";
  std::cout << "best: " << megabytes / bestSeconds << " MB/s, "
            << games / bestSeconds << " games/s (" << bestSeconds * 1e3
            << " ms)\n";
  std::cout << "mean: " << megabytes / meanSeconds << " MB/s, "
            << games / meanSeconds << " games/s (" << meanSeconds * 1e3
            << " ms)\n";
  return 0;
}
