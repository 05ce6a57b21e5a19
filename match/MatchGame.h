// One game of a match: from an opening, the two players move in turn until
// the rules end the game or it is adjudicated, and its PGN text.
//
// Adjudication, besides the rules (mate, stalemate, threefold repetition,
// the fifty-move rule and positions where no mate is possible):
//   - a win, when for 8 plies in a row (4 moves of each player) both
//     players' own scores put the same side at least 1000 centipawns
//     ahead (a mate found counts);
//   - a draw, once a game reaches 400 plies, the opening's included.
// A player loses that plays an illegal move (a rules infraction), gives no
// move in time (a time forfeit: on a clock, beyond the time left and the
// margin; with nodes or depth alone, in two minutes; with a move time, in
// five seconds more than it), or ends (abandoned).
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "match/MatchClock.h"
#include "match/MatchPlayers.h"

struct Opening {
  std::string fen;  // the start; empty for the standard start position
  std::vector<marrowdale::Move> moves;
};

struct Adjudication {
  int winScore = 1000;
  int winPlies = 8;  // 0: no game is adjudicated a win
  int plyCap = 400;
};

// What every game of a match is played under.
struct GameTerms {
  MoveLimit limit;
  std::optional<TimeControl> clock;  // kept by the match
  int64_t timeMargin = 0;            // ms a move may overstep the clock
  Adjudication rules;
};

// How a game ended, for the PGN and the match's counts.
struct PlayedGame {
  enum Result { WhiteWon, Drawn, BlackWon, Unfinished };
  Result result = Unfinished;
  std::string termination;  // the PGN Termination tag
  std::string reason;       // in words: "white mates", "fifty-move rule"...
  std::string white, black;
  std::string startFen;          // empty for the standard start position
  std::vector<std::string> san;  // every move, the opening's first
  int openingPlies = 0;
  // On a clock: its text, and after each move played (not the opening's)
  // the mover's time left, in milliseconds, its increment added.
  std::string timeControl;
  std::vector<int64_t> clocks;
};

// Why the rules end a game in this position ("stalemate", "white
// mates"...), with its result; empty when they do not.
std::string endByRules(const marrowdale::GamePosition& position,
                       PlayedGame::Result& result);

// Plays the game; Unfinished when `stop` is set before it ends.
PlayedGame playGame(const Opening& opening, MatchPlayer& white,
                    MatchPlayer& black, const GameTerms& terms,
                    const std::atomic<bool>& stop);

// The game as PGN: the seven tags, the start position's FEN when it is
// not the standard one, the time control, the termination, the movetext
// (a comment marks where the opening ends, each move on a clock has the
// mover's time left in a %clk comment, and a last comment says how the
// game ended) and a blank line.
std::string pgnText(const PlayedGame& game, const std::string& event,
                    const std::string& date, int round);
