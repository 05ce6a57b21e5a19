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
#include "match/MatchTally.h"

// Plays numbered games between two players on several threads, and optionally across several
// processes, and feeds the results to a MatchTally that counts them. In run() workers claim the
// next free number under a lock, play without it and hand the result in under it again. In
// runShared() each process plays its part of a round through playRound(), then all exchange their
// games and tally the same ones. Both stop on a decided test, the game limit, an interrupt or a
// failure. The openings are built from the member `settings`, as the parameter has already been
// moved from.
MatchRunner::MatchRunner(PlayerChoice first, PlayerChoice second,
                         MatchSettings settings)
    : first(std::move(first)),
      second(std::move(second)),
      settings(std::move(settings)),
      openings(this->settings.openings, this->settings.plies,
               this->settings.order) {}

// Halving the number gives both games of a pair the same opening: games 4 and 5 both take that of
// pair 2.
Opening MatchRunner::openingOf(int64_t game) const {
  return openings.ofPair(uint64_t(game / 2));
}

// Mate is tested first, by its reason, whatever the termination says. A normal ending is counted
// under its own reason, and an adjudication is split by how its reason begins.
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

void MatchRunner::makePlayers(std::unique_ptr<MatchPlayer>& a,
                              std::unique_ptr<MatchPlayer>& b) const {
  a = makePlayer(first);
  b = makePlayer(second);
  // A resumed match must go on with the same two players in the same order, or its counts would
  // mix different matches. The names can only be compared now, as a UCI engine may tell its own
  // once started.
  if (settings.finished.empty()) return;
  if (a->name() != settings.firstName || b->name() != settings.secondName)
    throw MatchError("the finished games were played by " + settings.firstName +
                     " against " + settings.secondName + ", not by " +
                     a->name() + " against " + b->name());
}

PlayedGame MatchRunner::playNumbered(int64_t number, MatchPlayer& a,
                                     MatchPlayer& b,
                                     const std::atomic<bool>& abandon) const {
  // Game 4 gives White to the first player and game 5 to the second, so each has White once from
  // the opening of pair 2.
  const bool firstIsWhite = number % 2 == 0;
  return playGame(openingOf(number), firstIsWhite ? a : b, firstIsWhite ? b : a,
                  settings.terms, abandon);
}

namespace {

// A player's name before it is started: as given, else its argument.
std::string givenName(const PlayerChoice& player) {
  return player.name.empty() ? player.argument : player.name;
}

}  // namespace

MatchSummary MatchRunner::run(
    const std::function<void(int64_t, const PlayedGame&)>& onGame,
    const std::function<void(const MatchSummary&, int)>& onProgress,
    const std::atomic<bool>& interrupt) {
  std::mutex lock;
  std::condition_variable changed;
  // Games under way read this flag without the lock, so it is atomic; the plain variables after it
  // are touched by the workers only while they hold `lock`.
  std::atomic<bool> abandon{false};
  bool stopClaiming = false;
  int64_t nextGame = 0;
  int running = 0;
  std::exception_ptr failure;
  // The games of the stopped match it resumes are counted first, as far
  // as they follow each other; the others wait for the games before them.
  MatchTally tally(settings, givenName(first), givenName(second), onGame);
  MatchSummary& summary = tally.summary;
  // What runs once the SPRT has decided comes after the decision.
  auto stopWhenDecided = [&] {
    // Callers hold the lock, except for the first call, which comes before any thread exists.
    if (!tally.decided()) return;
    stopClaiming = true;
    abandon = true;
  };
  stopWhenDecided();

  // Hands out the next number that was not finished earlier, or nothing when the match takes no
  // more games. A claimed number counts as running from here, so the worker must count it off
  // again on each way out.
  auto claim = [&]() -> std::optional<int64_t> {
    std::lock_guard<std::mutex> guard(lock);
    while (settings.finished.count(nextGame) > 0) ++nextGame;
    if (stopClaiming || (settings.games > 0 && nextGame >= settings.games))
      return std::nullopt;
    ++running;
    return nextGame++;
  };

  auto worker = [&] {
    std::optional<int64_t> number;
    try {
      // The players live as long as the worker and are made after its first claim, so a worker
      // that gets no game starts no engine.
      std::unique_ptr<MatchPlayer> a, b;
      while ((number = claim())) {
        if (!a) {
          makePlayers(a, b);
          std::lock_guard<std::mutex> guard(lock);
          summary.first = a->name();
          summary.second = b->name();
        }
        // The lock is not held while a game is played or players are made, as both can take long.
        PlayedGame game = playNumbered(*number, *a, *b, abandon);
        std::lock_guard<std::mutex> guard(lock);
        --running;
        const int64_t played = *number;
        // Clearing the number tells the catch block that this game is already counted off; if
        // take() or onProgress throws after this, `running` is not lowered twice.
        number.reset();
        // Abandoned games are dropped, and after a failure no further game is handed on.
        if (game.result != PlayedGame::Unfinished && !failure) {
          tally.take(played, std::move(game));
          stopWhenDecided();
        }
        onProgress(summary, running);
        changed.notify_all();
      }
    } catch (...) {  // a player that cannot start, a PGN that cannot be written
      // Unwinding has released any guard taken in the loop, so the lock can be taken again. The
      // first exception is kept for the caller, since one that left the thread would end the
      // program.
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
    // With 10 games of which 0 to 5 are finished, 4 are left, so a concurrency of 8 starts 4
    // workers. Finished numbers beyond the limit take nothing off.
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
      // The interrupt flag does not notify the condition variable, so the wait ends every 100 ms
      // at the latest to look at it.
      changed.wait_for(guard, std::chrono::milliseconds(100));
      if (interrupt.load() && !summary.interrupted) {
        summary.interrupted = true;
        stopClaiming = true;
        abandon = true;
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  // Rethrown only after the joins: the threads use locals of this call by reference, and
  // destroying a joinable thread would end the program.
  if (failure) std::rethrow_exception(failure);

  // A stopped match still keeps every game that was finished.
  if (summary.interrupted) tally.countTheRest();
  tally.finish();
  return summary;
}

std::vector<int64_t> MatchRunner::nextNumbers(int64_t& next,
                                              int64_t count) const {
  std::vector<int64_t> numbers;
  // With games 0, 1 and 3 finished and a limit of 8, asking for 4 from 0 gives 2, 4, 5 and 6 and
  // leaves `next` at 7; the following call gives only 7. An empty result means that the limit is
  // reached.
  while (int64_t(numbers.size()) < count &&
         (settings.games == 0 || next < settings.games)) {
    if (settings.finished.count(next) == 0) numbers.push_back(next);
    ++next;
  }
  return numbers;
}

// This process's games of a round, in order of their numbers, each place
// taking the next game as its last ends.
MatchShare::Round MatchRunner::playRound(
    const std::vector<int64_t>& numbers,
    std::vector<std::unique_ptr<MatchPlayer>>& players,
    const std::atomic<bool>& interrupt) const {
  // Each game has a slot of its own, so places write their results without the lock; the slots are
  // read after the joins.
  std::vector<PlayedGame> games(numbers.size());
  std::string failure;
  std::atomic<bool> abandon{false};
  std::mutex lock;
  std::condition_variable changed;
  size_t taken = 0;
  // Two players make a place, and a round with fewer games than places leaves the last places
  // unused.
  const size_t places = std::min(players.size() / 2, numbers.size());
  size_t placesLeft = places;
  auto place = [&](size_t at) {
    std::unique_ptr<MatchPlayer>& a = players[2 * at];
    std::unique_ptr<MatchPlayer>& b = players[2 * at + 1];
    try {
      while (true) {
        size_t game = 0;
        {
          std::lock_guard<std::mutex> guard(lock);
          if (taken == numbers.size() || abandon) break;
          game = taken++;
        }
        // The players belong to the caller, so a place that made them in an earlier round uses
        // them again.
        if (!a) makePlayers(a, b);
        games[game] = playNumbered(numbers[game], *a, *b, abandon);
      }
    } catch (const std::exception& error) {
      // A failure is returned as text, not thrown, so that this process still reaches the exchange
      // and the others learn of it.
      std::lock_guard<std::mutex> guard(lock);
      if (failure.empty()) failure = error.what();
      abandon = true;
    }
    // The guards above have ended with their blocks; taking the lock while one was still held
    // would block the place on itself.
    std::lock_guard<std::mutex> guard(lock);
    --placesLeft;
    changed.notify_all();
  };
  std::vector<std::thread> threads;
  for (size_t at = 0; at < places; ++at) threads.emplace_back(place, at);
  // A signal abandons the games under way; those finished are kept.
  {
    std::unique_lock<std::mutex> guard(lock);
    while (placesLeft > 0) {
      changed.wait_for(guard, std::chrono::milliseconds(100));
      if (interrupt.load()) abandon = true;
    }
  }
  for (std::thread& thread : threads) thread.join();
  MatchShare::Round round;
  round.failure = failure;
  round.stop = interrupt.load();
  // Games abandoned on the way are left out, but finished ones are handed back even when the round
  // failed or was stopped.
  for (size_t game = 0; game < numbers.size(); ++game)
    if (games[game].result != PlayedGame::Unfinished)
      round.games.emplace(numbers[game], std::move(games[game]));
  return round;
}

MatchSummary MatchRunner::runShared(
    const MatchShare& share,
    const std::function<void(int64_t, const PlayedGame&)>& onGame,
    const std::function<void(const MatchSummary&, int)>& onProgress,
    const std::atomic<bool>& interrupt) {
  MatchTally tally(settings, givenName(first), givenName(second), onGame);
  MatchSummary& summary = tally.summary;
  const size_t ranks = share.ranks;
  const size_t places = size_t(std::max(1, settings.concurrency));
  // Each of this process's places keeps its players from round to round.
  std::vector<std::unique_ptr<MatchPlayer>> players(places * 2);
  int64_t next = 0;
  // The tally sees the same games on each process, so this test comes out alike on all of them and
  // they leave after the same round.
  while (!tally.decided()) {
    // The round: the next games of the match, the i-th played by process
    // i mod P; every process finds the same ones.
    const std::vector<int64_t> round =
        nextNumbers(next, int64_t(ranks * places * gamesAPlace));
    if (round.empty()) break;
    onProgress(summary, int(std::min(round.size(), ranks * places)));
    std::vector<int64_t> mine;
    // With 2 ranks and 3 places a round has 24 games: rank 0 takes indices 0, 2, 4 and so on, rank
    // 1 takes 1, 3, 5, each 12.
    for (size_t i = share.rank; i < round.size(); i += ranks)
      mine.push_back(round[i]);
    const MatchShare::Round played = playRound(mine, players, interrupt);
    if (players[0] && players[1]) {
      summary.first = players[0]->name();
      summary.second = players[1]->name();
    }

    // Every process's games, counted in order on every process.
    const std::vector<MatchShare::Round> all = share.exchange(played);
    // Each process looks through the same list in the same order, so all throw for the lowest
    // failing rank, and before any game of this round is counted.
    for (size_t from = 0; from < all.size(); ++from)
      if (!all[from].failure.empty())
        throw MatchError(from == 0 ? all[from].failure
                                   : "rank " + std::to_string(from) + ": " +
                                         all[from].failure);
    std::map<int64_t, PlayedGame> finished;
    bool stop = false;
    for (const MatchShare::Round& each : all) {
      stop = stop || each.stop;
      // The map sorts the games of all processes by number, which gives the tally the order it
      // would see in one process.
      finished.insert(each.games.begin(), each.games.end());
    }
    // Only a process that hands games on (writes them) can fail here.
    std::exception_ptr failure;
    try {
      for (auto& [number, game] : finished) tally.take(number, std::move(game));
      if (stop) tally.countTheRest();
    } catch (...) {
      failure = std::current_exception();
    }
    // An exception is held back until this call, because each process has to take part in it; then
    // the one that failed throws its own error and the others a general one.
    if (share.anyProcess(failure != nullptr)) {
      if (failure) std::rethrow_exception(failure);
      throw MatchError("another rank could not hand its games on");
    }
    // A stop on one process ends the match on all, since each has read the flags of the whole
    // round.
    if (stop) {
      summary.interrupted = true;
      break;
    }
  }
  onProgress(summary, 0);
  tally.finish();
  return summary;
}
