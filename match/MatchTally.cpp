// The counts of a match (MatchTally.h).
#include "match/MatchTally.h"

#include <algorithm>
#include <optional>

namespace {

// Turns games that arrive in any order into one running summary. Games wait in a map by number
// until countInOrder reaches them, hands new ones to onGame and passes them to count, which
// updates results, pairs, endings and clocks. After a completed pair the SPRT is worked out again,
// and its verdict stops that loop. countTheRest drops the demand for order, and finish brings the
// estimates up to date.
bool whiteMovesFirst(const PlayedGame& game) {
  if (game.startFen.empty()) return true;
  const auto start = marrowdale::GamePosition::fromFen(game.startFen);
  return !start || start->sideToMove() == marrowdale::White;
}

}  // namespace

MatchTally::MatchTally(const MatchSettings& settings, const std::string& first,
                       const std::string& second, OnGame onGame)
    : settings(settings), onGame(std::move(onGame)) {
  summary.first = first;
  summary.second = second;
  if (!settings.finished.empty()) {
    summary.first = settings.firstName;
    summary.second = settings.secondName;
  }
  waiting = settings.finished;
  countInOrder();
}

void MatchTally::take(int64_t number, PlayedGame game) {
  waiting.emplace(number, std::move(game));
  countInOrder();
}

// The first player's result, its colour's, how the game ended, the pair
// it completes and the clocks' least time left.
void MatchTally::count(int64_t number, const PlayedGame& game) {
  const bool firstIsWhite = number % 2 == 0;
  int halfPoints = 1;
  if (game.result == PlayedGame::WhiteWon) {
    halfPoints = firstIsWhite ? 2 : 0;
    ++summary.whiteWins;
  } else if (game.result == PlayedGame::BlackWon) {
    halfPoints = firstIsWhite ? 0 : 2;
    ++summary.blackWins;
  } else {
    ++summary.draws;
  }
  (halfPoints == 2   ? summary.outcomes.wins
   : halfPoints == 1 ? summary.outcomes.draws
                     : summary.outcomes.losses)++;
  ++summary.endings[endingOf(game)];
  // Games 2k and 2k + 1 form a pair. A win and a loss give 2 + 0 half points, so pairs[2] grows; a
  // second game whose partner was not counted just before it adds to no pair.
  if (number % 2 == 1 && pairLast == number - 1)
    ++summary.pairs[size_t(pairHalfPoints + halfPoints)];
  pairLast = number;
  pairHalfPoints = halfPoints;
  // Clock i is of the move at ply openingPlies + i.
  const bool whiteFirst = whiteMovesFirst(game);
  for (size_t i = 0; i < game.clocks.size(); ++i) {
    // With White first and openingPlies 3, clock 0 is of ply 3, which is odd, so Black made that
    // move.
    const bool whiteMoved = ((game.openingPlies + i) % 2 == 0) == whiteFirst;
    std::optional<int64_t>& least =
        summary.leastTimeLeft[whiteMoved == firstIsWhite ? 0 : 1];
    least = std::min(least.value_or(game.clocks[i]), game.clocks[i]);
  }
}

// The games that follow in order, those played now handed on first.
void MatchTally::countInOrder() {
  while (!decided() && waiting.count(counted) > 0) {
    const PlayedGame& game = waiting.at(counted);
    // onGame may throw; the game is then still waiting and uncounted.
    if (settings.finished.count(counted) == 0) onGame(counted, game);
    count(counted, game);
    waiting.erase(counted);
    ++counted;
    // counted has already moved on, so it is even just after a pair's second game: game 5 leaves
    // it at 6.
    if (settings.sprt && counted % 2 == 0) {
      summary.llr = logLikelihoodRatio(summary.pairs, *settings.sprt);
      summary.verdict = verdict(summary.llr, *settings.sprt);
    }
  }
  summary.elo = estimate(summary.pairs);
}

void MatchTally::countTheRest() {
  for (const auto& [number, game] : waiting) {
    if (settings.finished.count(number) == 0) onGame(number, game);
    count(number, game);
  }
  waiting.clear();
}

void MatchTally::finish() {
  summary.elo = estimate(summary.pairs);
  if (settings.sprt) {
    summary.llr = logLikelihoodRatio(summary.pairs, *settings.sprt);
    // An interrupted match keeps the verdict it had; only its LLR is refreshed.
    if (!summary.interrupted)
      summary.verdict = verdict(summary.llr, *settings.sprt);
  }
}
