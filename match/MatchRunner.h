// A match between two players: games in pairs, one pair an opening, each
// player White in one game of it, played side by side on several threads.
//
// Game k (counted from 0) plays opening k / 2, the first player White when
// k is even. A game depends on nothing but its number: every game starts
// with players that have forgotten what they learned before, so that with
// a node limit the same inputs give the same games at any concurrency.
// Finished games are taken in order of their numbers: the counts, the SPRT
// and the PGN file see game k only after every game before it, and an
// SPRT that decides after pair p ends the match there, whatever games
// after it had begun.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "match/MatchGame.h"
#include "match/MatchPlayers.h"
#include "match/MatchStats.h"

struct MatchSettings {
  int64_t games = 0;  // the most games; 0 for no limit (an SPRT must end it)
  std::optional<SprtTest> sprt;
  MoveLimit limit;
  std::vector<Opening> openings;  // empty: random openings of `plies` plies
  int plies = 8;
  int concurrency = 1;
  Adjudication rules;
};

// What the match found so far, from the first player's side.
struct MatchSummary {
  std::string first, second;  // the players' names
  Outcomes outcomes;
  Pentanomial pairs{};
  int64_t whiteWins = 0, blackWins = 0, draws = 0;  // by colour
  std::map<std::string, int64_t> endings;           // how games ended, counted
  EloEstimate elo;                                  // from the pairs
  double llr = 0.0;
  SprtVerdict verdict = SprtVerdict::Continue;
  bool interrupted = false;

  int64_t games() const { return outcomes.games(); }
};

class MatchRunner {
 public:
  MatchRunner(PlayerChoice first, PlayerChoice second, MatchSettings settings);

  // Plays the match. `onGame` receives every finished game with its
  // number, in order, and may throw to end the match (a PGN
  // file that cannot be written); `onProgress` the summary after each.
  // `interrupt`, once set (by a signal), ends the match at once: games
  // under way are abandoned, every finished game is still handed on.
  MatchSummary run(
      const std::function<void(int64_t, const PlayedGame&)>& onGame,
      const std::function<void(const MatchSummary&, int running)>& onProgress,
      const std::atomic<bool>& interrupt);

 private:
  Opening openingOf(int64_t game) const;

  PlayerChoice first, second;
  MatchSettings settings;
};

// How a game ended, in the few words the summary counts it under.
std::string endingOf(const PlayedGame& game);
