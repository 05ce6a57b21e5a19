// Load throughput of the game store: reads one PGN file, plain or packed,
// several times into fresh stores and prints megabytes of its text and
// games per second; then, of a store that keeps the text, what its
// largest game takes of what a game may hold.
//
//   load_bench [--moves-only] [file.pgn [repeats]]
//
// --moves-only keeps only each game's moves, as the learner's store does;
// by default every game keeps its text, as the tool's replay does.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/BenchInputs.h"
#include "pgn/GameFile.h"
#include "pgn/GameStore.h"

int main(int argc, char** argv) {
  // Arguments
  int first = 1;
  const bool movesOnly = argc > 1 && std::string(argv[1]) == "--moves-only";
  if (movesOnly) ++first;
  const std::string fileName =
      argc > first ? argv[first] : bench::annotatedGames;
  const int32_t repeats =
      argc > first + 1 ? std::max(1, std::atoi(argv[first + 1])) : 5;

  // The text's bytes, unpacked, read once untimed.
  GameFile text;
  if (!text.open(fileName)) {
    std::cout << "cannot read " << fileName << "\n";
    return 1;
  }
  static char chunk[1 << 16];
  uint64_t bytes = 0;
  for (std::streamsize count; (count = text.sgetn(chunk, sizeof chunk)) > 0;)
    bytes += static_cast<uint64_t>(count);
  const Packing packing = text.packing();

  // Timed loads, each into a fresh store; the last is looked into after.
  double bestSeconds = 0;
  double totalSeconds = 0;
  int32_t games = 0;
  GameStore store;
  for (int32_t run = 0; run < repeats; ++run) {
    const auto start = std::chrono::steady_clock::now();
    store = GameStore();
    store.keepText = !movesOnly;
    if (!store.load(fileName)) {
      std::cout << "cannot load " << fileName << ": " << store.loadFault()
                << "\n";
      return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    games = store.size();
    totalSeconds += seconds;
    if (run == 0 || seconds < bestSeconds) bestSeconds = seconds;
  }

  // Figures
  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double meanSeconds = totalSeconds / repeats;
  std::cout << fileName << ": " << megabytes << " MB of "
            << packingName(packing) << " text, " << games << " games, "
            << repeats << " loads" << (movesOnly ? ", moves only" : "") << "\n";
  std::cout << "best: " << megabytes / bestSeconds << " MB/s, "
            << games / bestSeconds << " games/s (" << bestSeconds * 1e3
            << " ms)\n";
  std::cout << "mean: " << megabytes / meanSeconds << " MB/s, "
            << games / meanSeconds << " games/s (" << meanSeconds * 1e3
            << " ms)\n";

  // What the largest game takes of what a game may hold: its text as it
  // stands in the file, to the next game's, and its tags and tokens.
  if (movesOnly) return 0;
  uint64_t largestText = 0;
  size_t mostTexts = 0, longestToken = 0;
  for (size_t i = 0; i < store.games.size(); ++i) {
    const GameRecord& game = store.games[i];
    const uint64_t end =
        i + 1 < store.gameOffsets.size() ? store.gameOffsets[i + 1] : bytes;
    largestText = std::max(largestText, end - store.gameOffsets[i]);
    mostTexts = std::max(mostTexts, game.tagTexts.size() + game.tokens.size());
    for (const TextList* list : {&game.tagTexts, &game.tokens})
      for (std::string_view item : *list)
        longestToken = std::max(longestToken, item.size());
  }
  std::cout << "largest game: " << largestText << " bytes of text (of "
            << GameStore::longestGameText << "), " << mostTexts
            << " tags and tokens (of " << GameStore::mostGameTexts
            << "); longest token or tag: " << longestToken << " bytes\n";
  return 0;
}
