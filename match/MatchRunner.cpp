// A match between two players (MatchRunner.h).
#include "match/MatchRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "match/MatchError.h"
#include "match/MatchOpenings.h"

MatchRunner::MatchRunner(PlayerChoice first, PlayerChoice second,
                         MatchSettings settings)
    : first(std::move(first)),
      second(std::move(second)),
      settings(std::move(settings)),
      openings(this->settings.openings, this->settings.plies,
               this->settings.order) {}

Opening MatchRunner::openingOf(int64_t game) const {
  return openings.ofPair(uint64_t(game / 2));
}

std::string endingOf(const PlayedGame& game) {
  if (game.reason == "white mates" || game.reason == "black mates")
    return "checkmate";
  if (game.termination == "normal") return game.reason;
  if (game.termination == "adjudication")
    return game.reason.rfind("adjudicated a draw", 0) == 0 ? "ply cap"
                                                           : "adjudicated win";
  if (game.termination == "time forfeit") return "no move in time";
  if (game.termination == "rules infraction") return "illegal or no move";
  return "player failure";
}

namespace {

// The pair a game belongs to waits for its other game.
struct PairState {
  int64_t lastNumber = -1;
  int halfPoints = 0;  // the first player's, in the pair's first game
};

bool whiteMovesFirst(const PlayedGame& game) {
  if (game.startFen.empty()) return true;
  const auto start = marrowdale::GamePosition::fromFen(game.startFen);
  return !start || start->sideToMove() == marrowdale::White;
}

}  // namespace

MatchSummary MatchRunner::run(
    const std::function<void(int64_t, const PlayedGame&)>& onGame,
    const std::function<void(const MatchSummary&, int)>& onProgress,
    const std::atomic<bool>& interrupt) {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> abandon{false};
  bool stopClaiming = false;
  int64_t nextGame = 0, counted = 0;
  int running = 0;
  std::map<int64_t, PlayedGame> finished;  // not counted yet
  std::exception_ptr failure;
  MatchSummary summary;
  summary.first = first.name.empty() ? first.argument : first.name;
  summary.second = second.name.empty() ? second.argument : second.name;
  if (!settings.finished.empty()) {
    summary.first = settings.firstName;
    summary.second = settings.secondName;
  }
  PairState pair;

  // Counts a finished game: the first player's result, its colour's, how
  // it ended, the pair it completes and the clocks' least time left.
  auto countGame = [&](int64_t number, const PlayedGame& game) {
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
    if (number % 2 == 1 && pair.lastNumber == number - 1)
      ++summary.pairs[size_t(pair.halfPoints + halfPoints)];
    pair.lastNumber = number;
    pair.halfPoints = halfPoints;
    // Clock i is of the move at ply openingPlies + i.
    const bool whiteFirst = whiteMovesFirst(game);
    for (size_t i = 0; i < game.clocks.size(); ++i) {
      const bool whiteMoved = ((game.openingPlies + i) % 2 == 0) == whiteFirst;
      std::optional<int64_t>& least =
          summary.leastTimeLeft[whiteMoved == firstIsWhite ? 0 : 1];
      least = std::min(least.value_or(game.clocks[i]), game.clocks[i]);
    }
  };
  // Counts the games finished in order, while the SPRT has not decided;
  // those played now are handed on first.
  auto countInOrder = [&] {
    while (!failure && summary.verdict == SprtVerdict::Continue &&
           finished.count(counted) > 0) {
      if (settings.finished.count(counted) == 0)
        onGame(counted, finished.at(counted));
      countGame(counted, finished.at(counted));
      finished.erase(counted);
      ++counted;
      if (settings.sprt && counted % 2 == 0) {
        summary.llr = logLikelihoodRatio(summary.pairs, *settings.sprt);
        summary.verdict = verdict(summary.llr, *settings.sprt);
        if (summary.verdict != SprtVerdict::Continue) {
          stopClaiming = true;
          abandon = true;  // what runs now comes after the decision
        }
      }
    }
    summary.elo = estimate(summary.pairs);
  };

  // The games of the stopped match it resumes, counted as far as they
  // follow each other; the others wait for the games before them.
  finished = settings.finished;
  countInOrder();

  auto claim = [&]() -> std::optional<int64_t> {
    std::lock_guard<std::mutex> guard(lock);
    while (settings.finished.count(nextGame) > 0) ++nextGame;
    if (stopClaiming || (settings.games > 0 && nextGame >= settings.games))
      return std::nullopt;
    ++running;
    return nextGame++;
  };

  // The players a worker makes for its first game must be the ones the
  // finished games were played by.
  auto checkNames = [&](const MatchPlayer& a, const MatchPlayer& b) {
    if (settings.finished.empty()) return;
    if (a.name() != settings.firstName || b.name() != settings.secondName)
      throw MatchError("the finished games were played by " +
                       settings.firstName + " against " + settings.secondName +
                       ", not by " + a.name() + " against " + b.name());
  };

  auto worker = [&] {
    std::optional<int64_t> number;
    try {
      std::unique_ptr<MatchPlayer> a, b;
      while ((number = claim())) {
        if (!a) {
          a = makePlayer(first);
          b = makePlayer(second);
          checkNames(*a, *b);
          std::lock_guard<std::mutex> guard(lock);
          summary.first = a->name();
          summary.second = b->name();
        }
        const Opening opening = openingOf(*number);
        const bool firstIsWhite = *number % 2 == 0;
        PlayedGame game =
            playGame(opening, firstIsWhite ? *a : *b, firstIsWhite ? *b : *a,
                     settings.terms, abandon);
        std::lock_guard<std::mutex> guard(lock);
        --running;
        const int64_t played = *number;
        number.reset();
        if (game.result != PlayedGame::Unfinished)
          finished.emplace(played, std::move(game));
        countInOrder();
        onProgress(summary, running);
        changed.notify_all();
      }
    } catch (...) {  // a player that cannot start, a PGN that cannot be written
      std::lock_guard<std::mutex> guard(lock);
      if (number) --running;
      if (!failure) failure = std::current_exception();
      stopClaiming = true;
      abandon = true;
      changed.notify_all();
    }
  };

  // No more workers than games left to play.
  int64_t workers = settings.concurrency;
  if (settings.games > 0) {
    int64_t left = settings.games;
    for (const auto& [number, game] : settings.finished)
      if (number < settings.games) --left;
    workers = std::min(workers, left);
  }
  if (stopClaiming) workers = 0;
  std::vector<std::thread> threads;
  const int started = int(std::max<int64_t>(workers, 0));
  int workersLeft = started;  // each one that ends counts itself off
  for (int i = 0; i < started; ++i)
    threads.emplace_back([&] {
      worker();
      std::lock_guard<std::mutex> guard(lock);
      --workersLeft;
      changed.notify_all();
    });
  {
    std::unique_lock<std::mutex> guard(lock);
    while (workersLeft > 0) {
      changed.wait_for(guard, std::chrono::milliseconds(100));
      if (interrupt.load() && !summary.interrupted) {
        summary.interrupted = true;
        stopClaiming = true;
        abandon = true;
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);

  // A stopped match still keeps every game that was finished.
  if (summary.interrupted)
    for (const auto& [number, game] : finished) {
      if (settings.finished.count(number) == 0) onGame(number, game);
      countGame(number, game);
    }
  summary.elo = estimate(summary.pairs);
  if (settings.sprt) {
    summary.llr = logLikelihoodRatio(summary.pairs, *settings.sprt);
    if (!summary.interrupted)
      summary.verdict = verdict(summary.llr, *settings.sprt);
  }
  return summary;
}
