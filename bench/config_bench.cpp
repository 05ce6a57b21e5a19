// How many positions per second computeConfigurationWords describes, over
// every position reached by replaying the games of a PGN file.
//
//   config_bench [file.pgn]   (default: the largest file of the data folder)
//
// The games are replayed twice, once classifying only and once also
// describing every position; the words are timed both call by call and as
// the difference of the two passes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>

#include "bench/BenchInputs.h"
#include "board/Piece.h"
#include "eval/Evaluator.h"
#include "pgn/GameStore.h"

using BenchClock = std::chrono::steady_clock;

struct PassFigures {
  int64_t positions = 0;
  double totalSeconds = 0.0;  // the whole pass: replay, types, words
  double wordSeconds = 0.0;   // the word computations alone, call by call
  uint32_t checksum = 0;      // keeps the words observable
};

static double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

static void visitPosition(Evaluator& model, bool describe,
                          PassFigures& figures) {
  model.classifyPosition(-1, false);
  ++figures.positions;
  if (!describe) return;
  const BenchClock::time_point start = BenchClock::now();
  model.computeConfigurationWords();
  figures.wordSeconds += secondsSince(start);
  figures.checksum ^= Board::kingOf[0]->configurationWord +
                      3 * Board::kingOf[1]->configurationWord;
}

// Replays every game of the store, visiting each position it reaches.
static PassFigures replayAll(Evaluator& model, GameStore& store,
                             bool describe) {
  PassFigures figures;
  const BenchClock::time_point start = BenchClock::now();
  for (int32_t i = 0;; ++i) {
    GameRecord* game = store.gameAt(i);
    if (game == nullptr) break;
    model.setUp(game->startSquares, game->sideToMove);
    visitPosition(model, describe, figures);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        model.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion))
      visitPosition(model, describe, figures);
  }
  figures.totalSeconds = secondsSince(start);
  return figures;
}

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : bench::annotatedGames;
  // Step 1: a board without weights (network.dat is not read) and the games.
  Evaluator::networkLoaded = true;
  Evaluator model;
  std::fill(std::begin(Board::pieceById), std::end(Board::pieceById), nullptr);
  GameStore store;
  if (!store.load(path)) {
    std::cout << "cannot read " << path << "\n";
    return 1;
  }
  // Step 2: both passes.
  const PassFigures plain = replayAll(model, store, false);
  const PassFigures described = replayAll(model, store, true);
  // Step 3: the figures.
  const double difference = described.totalSeconds - plain.totalSeconds;
  std::cout << path << ": " << store.size() << " games, " << described.positions
            << " positions\n"
            << "replay and types only:        " << plain.totalSeconds << " s\n"
            << "replay, types and words:      " << described.totalSeconds
            << " s\n"
            << "words, timed call by call:    " << described.wordSeconds
            << " s = " << described.positions / described.wordSeconds
            << " positions per second\n"
            << "words, difference of passes:  " << difference
            << " s = " << described.positions / difference
            << " positions per second\n"
            << "checksum " << described.checksum << "\n";
  return 0;
}
