// A match between two players (MatchRunner.h).
#include "match/MatchRunner.h"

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
      settings(std::move(settings)) {}

Opening MatchRunner::openingOf(int64_t game) const {
  const uint64_t pair = uint64_t(game / 2);
  if (settings.openings.empty()) return randomOpening(pair, settings.plies);
  return settings.openings[pair % settings.openings.size()];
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
  int running = 0, workersLeft = settings.concurrency;
  std::map<int64_t, PlayedGame> finished;  // not counted yet
  std::exception_ptr failure;
  MatchSummary summary;
  summary.first = first.argument;
  summary.second = second.argument;
  PairState pair;

  // Counts a finished game: the first player's result, its colour's, how
  // it ended, and the pair it completes.
  auto countGame = [&](int64_t number, const PlayedGame& game) {
    onGame(number, game);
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
  };

  auto claim = [&]() -> std::optional<int64_t> {
    std::lock_guard<std::mutex> guard(lock);
    if (stopClaiming || (settings.games > 0 && nextGame >= settings.games))
      return std::nullopt;
    ++running;
    return nextGame++;
  };

  auto worker = [&] {
    try {
      const std::unique_ptr<MatchPlayer> a = makePlayer(first);
      const std::unique_ptr<MatchPlayer> b = makePlayer(second);
      {
        std::lock_guard<std::mutex> guard(lock);
        summary.first = a->name();
        summary.second = b->name();
      }
      while (const std::optional<int64_t> number = claim()) {
        const Opening opening = openingOf(*number);
        const bool firstIsWhite = *number % 2 == 0;
        PlayedGame game =
            playGame(opening, firstIsWhite ? *a : *b, firstIsWhite ? *b : *a,
                     settings.limit, settings.rules, abandon);
        std::lock_guard<std::mutex> guard(lock);
        --running;
        if (game.result != PlayedGame::Unfinished)
          finished.emplace(*number, std::move(game));
        // Games are counted in order of their numbers.
        while (!failure && summary.verdict == SprtVerdict::Continue &&
               finished.count(counted) > 0) {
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
        onProgress(summary, running);
        changed.notify_all();
      }
    } catch (...) {  // a player that cannot start, a PGN that cannot be written
      std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
      stopClaiming = true;
      abandon = true;
    }
    std::lock_guard<std::mutex> guard(lock);
    --workersLeft;
    changed.notify_all();
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < settings.concurrency; ++i) threads.emplace_back(worker);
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
    for (const auto& [number, game] : finished) countGame(number, game);
  summary.elo = estimate(summary.pairs);
  if (settings.sprt) {
    summary.llr = logLikelihoodRatio(summary.pairs, *settings.sprt);
    if (!summary.interrupted)
      summary.verdict = verdict(summary.llr, *settings.sprt);
  }
  return summary;
}
