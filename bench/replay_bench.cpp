// Replay throughput: every game of the files replayed forwards move by
// move and taken back again, as the harvest does.
//   replay_bench [file.pgn ...]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "board/Board.h"
#include "board/Piece.h"
#include "pgn/GameStore.h"

// Loads the files into one store, then times a single pass over its games on one board, set up
// anew for each. A file that fails to load ends the run with status 1 before timing starts. The
// rates cover set-up and fetching moves too.
int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
  files = bench::filesOr(files, bench::annotatedGames);

  GameStore games;
  for (const std::string& file : files) {
    if (!games.load(file)) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
  }

  Board board;
  for (Piece*& piece : Board::pieceById) piece = nullptr;
  const auto start = std::chrono::steady_clock::now();
  long long moves = 0, replayed = 0;
  // A null game ends the loop, so no count is needed beforehand.
  for (int32_t i = 0; GameRecord* game = games.gameAt(i); ++i) {
    board.setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    // Stops at the game's end or at the first move the board refuses, which is not counted.
    while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        board.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion))
      ++moves;
    while (Board::history->count > 0) board.unmakeMove();
    // A game cut short by a refused move still counts here.
    ++replayed;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  board.releaseBoard();
  std::printf("games replayed: %lld, moves made: %lld, %.3f s\n", replayed,
              moves, seconds);
  std::printf("%.0f moves/s (each made and unmade), %.0f games/s\n",
              moves / seconds, replayed / seconds);
  return 0;
}
