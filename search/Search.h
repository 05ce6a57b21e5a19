// The reference search: iterative deepening over a principal variation
// search with a transposition table, a quiescence search of captures,
// moves ordered by the hash move, captures by most valuable victim and
// least valuable attacker, two killer moves a ply and a history of quiet
// moves that cut off, a check extension, null-move pruning and a small
// late-move reduction. It talks to the board through GamePosition and to
// the evaluation through a Scorer, and to nothing else.
//
// With a limit of nodes alone a search is deterministic: the same position
// after the same newGame() gives the same move, score and nodes, on any
// machine and whatever runs beside it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "search/Scorer.h"
#include "search/SearchLimits.h"
#include "search/TimeManager.h"
#include "search/TranspositionTable.h"

namespace marrowdale {

// One finished iteration, or the search's answer.
struct SearchReport {
  int depth = 0;
  int selectiveDepth = 0;  // the deepest ply reached, quiescence included
  int score = 0;           // centipawns for the side to move, or a mate
  uint64_t nodes = 0;
  int64_t milliseconds = 0;
  std::vector<Move> pv;  // the principal variation, the best move first

  bool isMate() const { return score > mateBound || score < -mateBound; }
  // Moves to the mate: positive when the side to move mates.
  int mateIn() const {
    return score > 0 ? (mateScore - score + 1) / 2 : -(mateScore + score) / 2;
  }
  Move best() const { return pv.empty() ? Move() : pv.front(); }
};

class Search {
 public:
  static constexpr int maxPly = 128;

  explicit Search(std::unique_ptr<Scorer> scorer, size_t hashMegabytes = 16);

  // Forgets everything learned: the same game then plays the same way.
  void newGame();
  void setHashSize(size_t megabytes);

  // Searches the position, which it gives back as it was. `stop`, when
  // set by another thread, ends the search within a few hundred nodes;
  // `ponderhit`, when set, puts a pondering search on its clock from that
  // moment. Every finished iteration is reported. The answer holds a legal
  // move (one of the limits' searchMoves, when they hold a legal one)
  // whenever the position has one: the best of the deepest iteration that
  // searched its first move to the end.
  SearchReport run(
      GamePosition& game, const SearchLimits& limits,
      const std::function<void(const SearchReport&)>& onIteration = {},
      const std::atomic<bool>* stop = nullptr,
      const std::atomic<bool>* ponderhit = nullptr);

  Scorer& scorer() { return *evaluation; }

 private:
  using Clock = std::chrono::steady_clock;

  int search(int alpha, int beta, int depth, int ply, bool nullAllowed);
  int quiesce(int alpha, int beta, int ply);
  int evaluate();
  // The score of a quiescence node standing pat, or a bound on it that
  // decides the node as the score would.
  int standPat(int alpha, int beta);
  bool shouldStop();
  // Keeps the root moves the search may choose from.
  void keepRootMoves(MoveList& list) const;
  // Gives each move of the list a score to be tried by, best first.
  void scoreMoves(const MoveList& list, Move hashMove, int ply,
                  int (&scores)[256]) const;
  void notePv(int ply, Move move);
  void rememberCutoff(Move move, int depth, int ply);

  std::unique_ptr<Scorer> evaluation;
  TranspositionTable table;
  struct ScoreEntry {
    uint64_t key;
    int score;
  };
  std::vector<ScoreEntry> scores;  // static scores by key, a small cache

  // Move ordering.
  Move killers[maxPly][2] = {};
  int history[2][64][64] = {};

  // The search under way.
  GamePosition* game = nullptr;
  uint64_t nodes = 0;
  uint64_t nodeLimit = 0;
  Clock::time_point startTime;
  std::optional<TimeManager> clock;
  const std::atomic<bool>* stopFlag = nullptr;
  const std::atomic<bool>* ponderhitFlag = nullptr;
  std::vector<Move> rootMoves;  // the moves to choose from; empty: all
  bool aborted = false;
  int selectiveDepth = 0;
  Move pv[maxPly][maxPly] = {};
  int pvLength[maxPly] = {};
  Move rootBest;  // of the iteration under way
  int rootScore = 0;
};

}  // namespace marrowdale
