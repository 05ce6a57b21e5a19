// The players of `marrowdale match`: the built-in reference search with a
// weight table, with material alone or with the textbook piece-square
// tables, or any UCI engine. A player plays one game at a time; a match
// gives every concurrent game players of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "marrowdale/Evaluation.h"
#include "marrowdale/GamePosition.h"
#include "search/Scorer.h"

// A game as a player is told it: where it started and the moves since.
struct GameSoFar {
  std::string startFen;  // empty for the standard start position
  std::vector<marrowdale::Move> moves;
  marrowdale::GamePosition position = marrowdale::GamePosition::start();
};

// How much a move may take: nodes or milliseconds.
struct MoveLimit {
  uint64_t nodes = 0;
  int64_t movetime = 0;
};

struct PlayerMove {
  std::optional<marrowdale::Move> move;  // none when the player failed
  std::optional<int> score;  // centipawns for the mover, a mate as the search's
  std::string failure;       // why there is no move
};

class MatchPlayer {
 public:
  virtual ~MatchPlayer() = default;
  virtual std::string name() const = 0;
  // Before every game: a player forgets what it learned, so that a game
  // is played the same way whichever games came before it. False (with
  // the reason in `why`) when the player cannot start one.
  virtual bool newGame(std::string& why) = 0;
  // Its move; `stop`, when set, asks it to end the search now.
  virtual PlayerMove play(const GameSoFar& game, const MoveLimit& limit,
                          const std::atomic<bool>& stop) = 0;
};

// A player as the command line names it: "uci:COMMAND", or a scorer by
// the name marrowdale-uci takes (a weight file, "material" or "pst").
struct PlayerChoice {
  enum class Kind { BuiltIn, Uci };
  Kind kind = Kind::BuiltIn;
  std::string argument;  // as given
  std::string command;   // for a UCI engine
  // For the built-in search: the scorer every game's player clones.
  std::shared_ptr<const marrowdale::Scorer> scorer;
};

// Reads a player's name; throws MatchError for a scorer marrowdale-uci
// would refuse (with its words), or an empty UCI command.
PlayerChoice playerChoice(const std::string& argument);

// The player the command line named, ready to play; a UCI engine is
// started here. Throws MatchError when it cannot be started or is no UCI
// engine.
std::unique_ptr<MatchPlayer> makePlayer(const PlayerChoice& choice);
