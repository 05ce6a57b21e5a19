// The counts of a match, over its finished games taken in order of their
// numbers: game k is counted only after every game before it, and once
// the SPRT decides after a pair no game after it is counted. Games may be
// taken in any order, from this process's players or from elsewhere (the
// other processes of a match shared out among several).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "match/MatchGame.h"
#include "match/MatchRunner.h"

class MatchTally {
 public:
  using OnGame = std::function<void(int64_t, const PlayedGame&)>;

  // Counts the settings' finished games (those of the match it resumes)
  // as far as they follow each other. The summary names the players
  // `first` and `second`, or those of the finished games. `onGame`
  // receives every other game as it is counted, and may throw to end the
  // match.
  MatchTally(const MatchSettings& settings, const std::string& first,
             const std::string& second, OnGame onGame);

  // Takes a finished game, and counts it and the games taken before that
  // now follow in order, while the SPRT has not decided.
  void take(int64_t number, PlayedGame game);
  // Whether the SPRT has passed a bound.
  bool decided() const { return summary.verdict != SprtVerdict::Continue; }
  // For a match stopped midway: counts every game taken and not counted
  // yet, in order of numbers, whatever gaps lie between them.
  void countTheRest();
  // The Elo estimate, and the SPRT's LLR and verdict, of the games counted.
  void finish();

  MatchSummary summary;  // what the games counted so far found

 private:
  void count(int64_t number, const PlayedGame& game);
  void countInOrder();

  const MatchSettings& settings;
  OnGame onGame;
  std::map<int64_t, PlayedGame> waiting;  // taken, not counted yet
  int64_t counted = 0;                    // the games counted in order
  // The pair a game belongs to waits for its other game.
  int64_t pairLast = -1;
  int pairHalfPoints = 0;  // the first player's, in the pair's first game
};
