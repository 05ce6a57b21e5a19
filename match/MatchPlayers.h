// The players of `marrowdale match`: the built-in reference search with a
// weight table, with material alone or with the textbook piece-square
// tables, or any UCI engine. A player plays one game at a time; a match
// gives every concurrent game players of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "marrowdale/Evaluation.h"
#include "marrowdale/GamePosition.h"
#include "search/Scorer.h"
#include "search/SearchLimits.h"

// A game as a player is told it: where it started and the moves since.
struct GameSoFar {
  std::string startFen;  // empty for the standard start position
  std::vector<marrowdale::Move> moves;
  marrowdale::GamePosition position = marrowdale::GamePosition::start();
};

// How much a move may take: nodes, plies, milliseconds; 0 for no limit.
struct MoveLimit {
  uint64_t nodes = 0;
  int depth = 0;
  int64_t movetime = 0;
};

// Both clocks as a player is told them before its move, by colour (black,
// white), in milliseconds; a game without a clock tells none.
struct ClockReading {
  int64_t time[2] = {0, 0};
  int64_t increment = 0;
  int movesToGo = 0;  // 0: no period ends
};

struct PlayerMove {
  enum class Failure { None, IllegalMove, NoMoveInTime, Ended };
  std::optional<marrowdale::Move> move;  // none when the player failed
  std::optional<int> score;  // centipawns for the mover, a mate as the search's
  Failure failure = Failure::None;
  std::string why;  // the failure in words
  // From the moment the player was asked to the moment its move was read.
  std::chrono::microseconds used{0};
};

class MatchPlayer {
 public:
  virtual ~MatchPlayer() = default;
  virtual std::string name() const = 0;
  // Before every game: a player forgets what it learned, so that a game
  // is played the same way whichever games came before it. False (with
  // the reason in `why`) when the player cannot start one.
  virtual bool newGame(std::string& why) = 0;
  // Its move within the limit and, in a game with a clock, by the clock:
  // a player that gives no move by `deadline` fails. `stop`, when set,
  // asks it to end the search now.
  virtual PlayerMove play(const GameSoFar& game, const MoveLimit& limit,
                          const std::optional<ClockReading>& clock,
                          std::chrono::milliseconds deadline,
                          const std::atomic<bool>& stop) = 0;
};

// A player's option as the command line gives it: NAME=VALUE.
using PlayerOption = std::pair<std::string, std::string>;

// A player as the command line names it: "uci:COMMAND", or a scorer by
// the name marrowdale-uci takes (a weight file, "material" or "pst"),
// with a name of its own and options.
struct PlayerChoice {
  enum class Kind { BuiltIn, Uci };
  Kind kind = Kind::BuiltIn;
  std::string argument;  // as given
  std::string command;   // for a UCI engine
  // The name in the PGN and the summary: as given, else the engine's "id
  // name" (the argument for the built-in search).
  std::string name;
  // For a UCI engine: each set after its handshake, every time it starts.
  std::vector<PlayerOption> options;
  // For the built-in search: the scorer every game's player clones, and
  // its options.
  std::shared_ptr<const marrowdale::Scorer> scorer;
  size_t hashMegabytes = 8;
  int64_t moveOverhead = marrowdale::defaultMoveOverhead;
};

// Reads a player's name and options; throws MatchError for a scorer
// marrowdale-uci would refuse (with its words), an empty UCI command, or
// an option the built-in search does not have (it has Hash and Move
// Overhead) or a value it cannot take.
PlayerChoice playerChoice(const std::string& argument,
                          const std::string& name = "",
                          const std::vector<PlayerOption>& options = {});

// The player the command line named, ready to play; a UCI engine is
// started here, and given its options. Throws MatchError when it cannot
// be started, is no UCI engine, or has no option of a name given.
std::unique_ptr<MatchPlayer> makePlayer(const PlayerChoice& choice);
