// The reference search (Search.h).
#include "search/Search.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace marrowdale {

namespace {

constexpr int infinity = mateScore + 1;
constexpr int scoreCacheLog2 = 14;

// Victim and attacker worth for ordering captures (the king never taken).
constexpr int orderValue[KindCount] = {1, 3, 3, 5, 9, 10};

// Order of the moves: the hash move, captures and queen promotions, the
// killers, then quiet moves by their history.
constexpr int hashMoveOrder = 1 << 30;
constexpr int captureOrder = 1 << 26;
constexpr int killerOrder = 1 << 25;
constexpr int historyLimit = 1 << 24;

// The key of a position with its castled kings, which the learned
// evaluation reads and the position key does not hold.
uint64_t scoreKey(const GamePosition& game) {
  return game.key() ^ (game.hasCastled(White) ? 0x9e3779b97f4a7c15u : 0) ^
         (game.hasCastled(Black) ? 0xc2b2ae3d27d4eb4fu : 0);
}

bool hasPieces(const GamePosition& game, Colour colour) {
  return (game.squaresOf(colour, Knight) | game.squaresOf(colour, Bishop) |
          game.squaresOf(colour, Rook) | game.squaresOf(colour, Queen)) != 0;
}

}  // namespace

Search::Search(std::unique_ptr<Scorer> scorer, size_t hashMegabytes)
    : evaluation(std::move(scorer)),
      table(hashMegabytes),
      scores(size_t{1} << scoreCacheLog2, ScoreEntry{0, 0}) {}

void Search::newGame() {
  table.clear();
  std::fill(scores.begin(), scores.end(), ScoreEntry{0, 0});
  for (auto& plies : killers) plies[0] = plies[1] = Move();
  for (auto& side : history)
    for (auto& from : side) std::fill(std::begin(from), std::end(from), 0);
}

void Search::setHashSize(size_t megabytes) { table.resize(megabytes); }

// --- Limits -----------------------------------------------------------------

// The stop, the ponderhit and the clock are looked at every 128 nodes: a
// tenth of a millisecond or so, which a budget of a millisecond still
// notices in time.
bool Search::shouldStop() {
  if (aborted) return true;
  if (nodeLimit != 0 && nodes >= nodeLimit) return aborted = true;
  if ((nodes & 127) == 0) {
    if (stopFlag != nullptr && stopFlag->load(std::memory_order_relaxed))
      return aborted = true;
    if (!clock->started() && ponderhitFlag != nullptr &&
        ponderhitFlag->load(std::memory_order_relaxed))
      clock->start(Clock::now());
    if (clock->timed() && clock->outOfTime(Clock::now())) return aborted = true;
  }
  return false;
}

void Search::keepRootMoves(MoveList& list) const {
  if (rootMoves.empty()) return;
  MoveList kept;
  for (const Move move : list)
    if (std::find(rootMoves.begin(), rootMoves.end(), move) != rootMoves.end())
      kept.add(move);
  list = kept;
}

// --- Evaluation -------------------------------------------------------------

int Search::evaluate() {
  const uint64_t key = scoreKey(*game);
  ScoreEntry& entry = scores[key & (scores.size() - 1)];
  if (entry.key == key) return entry.score;
  entry = {key, evaluation->score(*game)};
  return entry.score;
}

// A score already known is taken as it is. Otherwise, where the scorer's
// guess and its margin put the score wholly below alpha or above beta, the
// bound they give serves as well as the score would (the position fails
// low or high either way) and the score is not asked for.
int Search::standPat(int alpha, int beta) {
  const uint64_t key = scoreKey(*game);
  const ScoreEntry& entry = scores[key & (scores.size() - 1)];
  if (entry.key == key) return entry.score;
  const ScoreGuess guess = evaluation->guess(*game);
  if (guess.margin > 0) {
    if (guess.score + guess.margin <= alpha) return guess.score + guess.margin;
    if (guess.score - guess.margin >= beta) return guess.score - guess.margin;
  }
  return evaluate();
}

// --- Ordering ---------------------------------------------------------------

void Search::scoreMoves(const MoveList& list, Move hashMove, int ply,
                        int (&order)[256]) const {
  const int side = game->sideToMove();
  for (int i = 0; i < list.size(); ++i) {
    const Move move = list[i];
    if (move == hashMove) {
      order[i] = hashMoveOrder;
    } else if (const std::optional<Kind> victim = game->capturedKind(move)) {
      order[i] = captureOrder + 16 * orderValue[*victim] -
                 orderValue[game->movingKind(move)] +
                 (move.kind() == Move::PromoteQueen ? 16 * 9 : 0);
    } else if (move.kind() == Move::PromoteQueen) {
      order[i] = captureOrder + 16 * 8;
    } else if (move.isPromotion()) {
      order[i] = -1;  // a knight, bishop or rook promotion: last
    } else if (move == killers[ply][0]) {
      order[i] = killerOrder + 1;
    } else if (move == killers[ply][1]) {
      order[i] = killerOrder;
    } else {
      order[i] = history[side][move.from()][move.to()];
    }
  }
}

// Moves the best move left to place i.
static Move pickMove(MoveList& list, int (&order)[256], int i) {
  int best = i;
  for (int j = i + 1; j < list.size(); ++j)
    if (order[j] > order[best]) best = j;
  std::swap(list[i], list[best]);
  std::swap(order[i], order[best]);
  return list[i];
}

void Search::notePv(int ply, Move move) {
  pv[ply][ply] = move;
  for (int i = ply + 1; i < pvLength[ply + 1]; ++i) pv[ply][i] = pv[ply + 1][i];
  pvLength[ply] = std::max(pvLength[ply + 1], ply + 1);
}

void Search::rememberCutoff(Move move, int depth, int ply) {
  if (killers[ply][0] != move) {
    killers[ply][1] = killers[ply][0];
    killers[ply][0] = move;
  }
  int& score = history[game->sideToMove()][move.from()][move.to()];
  score += depth * depth;
  if (score > historyLimit)
    for (auto& side : history)
      for (auto& from : side)
        for (int& entry : from) entry /= 2;
}

// --- The search -------------------------------------------------------------

int Search::quiesce(int alpha, int beta, int ply) {
  pvLength[ply] = ply;
  if (shouldStop()) return 0;
  ++nodes;
  selectiveDepth = std::max(selectiveDepth, ply);
  if (game->insufficientMaterial()) return 0;
  if (ply >= maxPly - 1) return evaluate();

  // Standing pat, except in check, where every move is tried.
  const bool inCheck = game->inCheck();
  MoveList list;
  int best;
  if (inCheck) {
    game->legalMoves(list);
    if (list.empty()) return -mateScore + ply;
    best = -infinity;
  } else {
    best = standPat(alpha, beta);
    if (best >= beta) return best;
    alpha = std::max(alpha, best);
    game->legalCaptures(list);
  }

  int order[256];
  scoreMoves(list, Move(), ply, order);
  for (int i = 0; i < list.size(); ++i) {
    const Move move = pickMove(list, order, i);
    game->make(move);
    const int score = -quiesce(-beta, -alpha, ply + 1);
    game->unmake();
    if (aborted) return 0;
    if (score > best) {
      best = score;
      if (score > alpha) {
        alpha = score;
        notePv(ply, move);
        if (score >= beta) break;
      }
    }
  }
  return best;
}

int Search::search(int alpha, int beta, int depth, int ply, bool nullAllowed) {
  pvLength[ply] = ply;
  if (shouldStop()) return 0;
  const bool root = ply == 0;
  const bool pvNode = beta - alpha > 1;

  // Draws, and mates nearer than this one.
  if (!root) {
    if (game->halfmoveClock() >= 100 ||
        game->repeatsWithin(game->halfmoveClock()) ||
        game->insufficientMaterial()) {
      ++nodes;
      return 0;
    }
    alpha = std::max(alpha, -mateScore + ply);
    beta = std::min(beta, mateScore - ply - 1);
    if (alpha >= beta) {
      ++nodes;
      return alpha;
    }
  }
  const bool inCheck = game->inCheck();
  if (inCheck) ++depth;  // the check extension
  if (depth <= 0 || ply >= maxPly - 1) return quiesce(alpha, beta, ply);
  ++nodes;
  selectiveDepth = std::max(selectiveDepth, ply);

  // What the table knows.
  const uint64_t key = game->key();
  const TableEntry* entry = table.probe(key);
  const Move hashMove = entry ? Move::fromBits(entry->move) : Move();
  if (entry && !pvNode && entry->depth >= depth) {
    const int score = TranspositionTable::fromTable(entry->score, ply);
    if (entry->bound() == Bound::Exact ||
        (entry->bound() == Bound::Lower && score >= beta) ||
        (entry->bound() == Bound::Upper && score <= alpha))
      return score;
  }
  // The static score serves the null move alone, so it is evaluated only
  // where the null move may be tried, and kept with the position's entry
  // for the next visit (as unknown where it was not needed).
  const Colour us = game->sideToMove();
  const bool nullMayHelp = !pvNode && !inCheck && nullAllowed && depth >= 3 &&
                           beta > -mateBound && hasPieces(*game, us);
  int staticScore = inCheck ? -infinity
                    : entry ? entry->eval
                            : TableEntry::unknownEval;
  if (nullMayHelp && staticScore == TableEntry::unknownEval)
    staticScore = evaluate();

  // The null move: when passing the turn still holds beta, a move will.
  if (nullMayHelp && staticScore >= beta) {
    const int reduction = 2 + depth / 4;
    game->makeNull();
    const int score =
        -search(-beta, -beta + 1, depth - 1 - reduction, ply + 1, false);
    game->unmakeNull();
    if (aborted) return 0;
    if (score >= beta) return score > mateBound ? beta : score;
  }

  MoveList list;
  game->legalMoves(list);
  if (list.empty()) return inCheck ? -mateScore + ply : 0;
  if (root) keepRootMoves(list);
  int order[256];
  scoreMoves(list, hashMove, ply, order);

  const int startAlpha = alpha;
  int best = -infinity;
  Move bestMove;
  for (int i = 0; i < list.size(); ++i) {
    const Move move = pickMove(list, order, i);
    const bool quiet = !game->isCapture(move) && !move.isPromotion();
    game->make(move);
    int score;
    if (i == 0) {
      score = -search(-beta, -alpha, depth - 1, ply + 1, true);
    } else {
      // Late quiet moves are first searched a ply shallower.
      const int reduction =
          depth >= 3 && i >= 3 && quiet && !inCheck && !game->inCheck()
              ? (i >= 8 && depth >= 6 ? 2 : 1)
              : 0;
      score = -search(-alpha - 1, -alpha, depth - 1 - reduction, ply + 1, true);
      if (score > alpha && reduction > 0)
        score = -search(-alpha - 1, -alpha, depth - 1, ply + 1, true);
      if (score > alpha && score < beta)
        score = -search(-beta, -alpha, depth - 1, ply + 1, true);
    }
    game->unmake();
    if (aborted) return 0;
    if (score > best) {
      best = score;
      bestMove = move;
      if (root) {
        rootBest = move;
        rootScore = score;
      }
      if (score > alpha) {
        alpha = score;
        notePv(ply, move);
        if (score >= beta) {
          if (quiet) rememberCutoff(move, depth, ply);
          break;
        }
      }
    }
  }

  const Bound bound = best >= beta        ? Bound::Lower
                      : best > startAlpha ? Bound::Exact
                                          : Bound::Upper;
  table.store(key, bestMove, TranspositionTable::toTable(best, ply),
              inCheck ? 0 : staticScore, depth, bound);
  return best;
}

// --- Iterative deepening ----------------------------------------------------

SearchReport Search::run(
    GamePosition& position, const SearchLimits& limits,
    const std::function<void(const SearchReport&)>& onIteration,
    const std::atomic<bool>* stop, const std::atomic<bool>* ponderhit) {
  game = &position;
  nodes = 0;
  nodeLimit = limits.nodes;
  stopFlag = stop;
  ponderhitFlag = ponderhit;
  aborted = false;
  startTime = Clock::now();
  table.nextSearch();

  // The clock runs from now, or for a pondering search from its
  // ponderhit, when it turns into a search on the clock.
  clock.emplace(limits, position);
  if (!limits.ponder || (ponderhit != nullptr && ponderhit->load()))
    clock->start(startTime);

  SearchReport answer;
  MoveList legal;
  position.legalMoves(legal);
  if (legal.empty()) return answer;
  // Root moves named that are no legal move are passed over; when none is
  // left, every move is searched.
  rootMoves.clear();
  for (const Move move : limits.searchMoves)
    if (legal.contains(move)) rootMoves.push_back(move);
  keepRootMoves(legal);
  answer.pv = {legal[0]};

  const int maxDepth =
      limits.depth > 0 ? std::min(limits.depth, maxPly - 2) : maxPly - 2;
  for (int depth = 1; depth <= maxDepth; ++depth) {
    selectiveDepth = 0;
    rootBest = Move();
    const int score = search(-infinity, infinity, depth, 0, false);
    const auto elapsed = Clock::now() - startTime;
    if (aborted) {
      // The iteration's best so far beats the last one's: its first move
      // is the last iteration's best, searched again to the end.
      if (rootBest) {
        answer.pv = {rootBest};
        answer.score = rootScore;
      }
      break;
    }
    answer.depth = depth;
    answer.selectiveDepth = selectiveDepth;
    answer.score = score;
    answer.pv.assign(pv[0], pv[0] + pvLength[0]);
    if (answer.pv.empty()) answer.pv = {rootBest};
    answer.nodes = nodes;
    answer.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (onIteration) onIteration(answer);
    if (!clock->started() && ponderhit != nullptr && ponderhit->load())
      clock->start(Clock::now());
    if (!clock->mayBeginIteration(Clock::now())) break;
    // A mate found is proven once the search reaches past it.
    if (!limits.infinite && answer.isMate() &&
        depth >= 2 * std::abs(answer.mateIn()) + 2)
      break;
  }
  answer.nodes = nodes;
  answer.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                            Clock::now() - startTime)
                            .count();
  game = nullptr;
  clock.reset();
  return answer;
}

}  // namespace marrowdale
