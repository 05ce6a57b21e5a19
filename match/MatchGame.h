// One game of a match: from an opening, the two players move in turn until
// the rules end the game or it is adjudicated, and its PGN text.
//
// Adjudication, besides the rules (mate, stalemate, threefold repetition,
// the fifty-move rule and positions where no mate is possible):
//   - a win, when for 8 plies in a row (4 moves of each player) both
//     players' own scores put the same side at least 1000 centipawns
//     ahead (a mate found counts);
//   - a draw, once a game reaches 400 plies, the opening's included.
// A player that plays an illegal move, gives no move in time (nodes: two
// minutes; a move time: five seconds more than it), or ends, loses.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "match/MatchPlayers.h"

struct Opening {
  std::string fen;  // the start; empty for the standard start position
  std::vector<marrowdale::Move> moves;
};

struct Adjudication {
  int winScore = 1000;
  int winPlies = 8;
  int plyCap = 400;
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
};

// Plays the game; Unfinished when `stop` is set before it ends.
PlayedGame playGame(const Opening& opening, MatchPlayer& white,
                    MatchPlayer& black, const MoveLimit& limit,
                    const Adjudication& rules, const std::atomic<bool>& stop);

// The game as PGN: the seven tags, the start position's FEN when it is
// not the standard one, the termination, the movetext (a comment marks
// where the opening ends and another says how the game ended) and a blank
// line.
std::string pgnText(const PlayedGame& game, const std::string& event,
                    const std::string& date, int round);
