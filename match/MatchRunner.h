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
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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

  // The opening game k is played from.
  Opening openingOf(int64_t game) const;

 private:
  PlayerChoice first, second;
  MatchSettings settings;
  OpeningSequence openings;
};

// How a game ended, in the few words the summary counts it under.
std::string endingOf(const PlayedGame& game);
