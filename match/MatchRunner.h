// A match between two players: games in pairs, one pair an opening, each
// player White in one game of it, played side by side on several threads.
//
// Game k (counted from 0) plays the opening of pair k / 2, the first player
// White when k is even. A game depends on nothing but its number: every
// game starts with players that have forgotten what they learned before,
// so that with a node limit the same inputs give the same games at any
// concurrency. Finished games are taken in order of their numbers: the
// counts, the SPRT and the PGN file see game k only after every game
// before it, and an SPRT that decides after pair p ends the match there,
// whatever games after it had begun. A match resumed from the games a
// stopped one finished counts those first and plays on from the next
// number, so that it ends as the match would have run in one go.
//
// Players are made when a game needs them: no more are started than games
// are played at once.
//
// A match may be shared out among several processes (ranks) that play it
// together: game k is played by process k mod P of P, in rounds of a few
// games for each of the P times the concurrency places (a resumed match's
// rounds leave out the games it holds), and at each round's end every
// process hands its finished games to every other, so that each counts
// every game in order and all stop after the same game. The counts, the SPRT
// and the games handed on are those of the match played in one process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "match/MatchGame.h"
#include "match/MatchOpenings.h"
#include "match/MatchPlayers.h"
#include "match/MatchStats.h"

struct MatchSettings {
  int64_t games = 0;  // the most games; 0 for no limit (an SPRT must end it)
  std::optional<SprtTest> sprt;
  GameTerms terms;
  std::vector<Opening> openings;  // empty: random openings of `plies` plies
  int plies = 8;
  OpeningOrder order;
  int concurrency = 1;
  // Games of this match finished before, by their numbers (by a run that
  // was stopped), and the players' names they were played under.
  std::map<int64_t, PlayedGame> finished;
  std::string firstName, secondName;
};

// What the match found so far, from the first player's side.
struct MatchSummary {
  std::string first, second;  // the players' names
  Outcomes outcomes;
  Pentanomial pairs{};
  int64_t whiteWins = 0, blackWins = 0, draws = 0;  // by colour
  std::map<std::string, int64_t> endings;           // how games ended, counted
  // The least time either player's clock showed after a move (its
  // increment added), in milliseconds; none without a clock.
  std::optional<int64_t> leastTimeLeft[2];
  EloEstimate elo;  // from the pairs
  double llr = 0.0;
  SprtVerdict verdict = SprtVerdict::Continue;
  bool interrupted = false;

  int64_t games() const { return outcomes.games(); }
};

// How a process reaches the others of a match shared out among several.
struct MatchShare {
  // What a process brings to a round's end.
  struct Round {
    std::map<int64_t, PlayedGame> games;  // the games it finished
    bool stop = false;                    // it was told to stop (a signal)
    std::string failure;                  // why it failed; empty when not
  };
  size_t rank = 0, ranks = 1;  // this process, and how many play
  // Every process's round, in process order, on every process.
  std::function<std::vector<Round>(const Round&)> exchange;
  // True on every process when `raised` is true on any.
  std::function<bool(bool raised)> anyProcess;
};

class MatchRunner {
 public:
  MatchRunner(PlayerChoice first, PlayerChoice second, MatchSettings settings);

  // Plays the match. `onGame` receives every game it finishes with its
  // number, in order, and may throw to end the match (a PGN file that
  // cannot be written); `onProgress` the summary after each. Throws
  // MatchError when a player cannot be started, or is not the player the
  // finished games were played by.
  // `interrupt`, once set (by a signal), ends the match at once: games
  // under way are abandoned, every finished game is still handed on.
  MatchSummary run(
      const std::function<void(int64_t, const PlayedGame&)>& onGame,
      const std::function<void(const MatchSummary&, int running)>& onProgress,
      const std::atomic<bool>& interrupt);

  // Plays this process's share of a match played by `share.ranks`
  // processes, each calling this with its own rank: the same summary on
  // every process, the one the match gives in one process. `onGame` and
  // `onProgress` as run's; a failure on any process (a player that cannot
  // start) throws MatchError on every process, with that process's message
  // (after "rank R: " where it is not process 0's).
  MatchSummary runShared(
      const MatchShare& share,
      const std::function<void(int64_t, const PlayedGame&)>& onGame,
      const std::function<void(const MatchSummary&, int running)>& onProgress,
      const std::atomic<bool>& interrupt);

  // The opening game k is played from.
  Opening openingOf(int64_t game) const;

 private:
  PlayerChoice first, second;
  MatchSettings settings;
  OpeningSequence openings;

  // The next `count` numbers from `next` that the match has not finished
  // and does not pass --games with; `next` is moved past them.
  std::vector<int64_t> nextNumbers(int64_t& next, int64_t count) const;
  // Makes the two players of a worker's first game; throws MatchError
  // when one cannot start, or when they are not those that played the
  // finished games.
  void makePlayers(std::unique_ptr<MatchPlayer>& a,
                   std::unique_ptr<MatchPlayer>& b) const;
  // Plays game `number` between the two, the first player White when the
  // number is even.
  PlayedGame playNumbered(int64_t number, MatchPlayer& a, MatchPlayer& b,
                          const std::atomic<bool>& abandon) const;
  // Plays the given games of a shared match's round on the places' players
  // (two a place, made when first needed).
  MatchShare::Round playRound(
      const std::vector<int64_t>& numbers,
      std::vector<std::unique_ptr<MatchPlayer>>& players,
      const std::atomic<bool>& interrupt) const;
  // The games each place plays in a round of a shared match: rounds of
  // several games a place wait less for their slowest game.
  static constexpr size_t gamesAPlace = 4;
};

// How a game ended, in the few words the summary counts it under.
std::string endingOf(const PlayedGame& game);
