// The players of a match (MatchPlayers.h).
#include "match/MatchPlayers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "match/MatchError.h"
#include "match/UciProcess.h"
#include "search/Search.h"
#include "search/SearchLimits.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long a UCI engine may take to answer "uci" or "isready", and to give
// its move after a stop.
constexpr milliseconds handshakeTime(10000);
// This wait can be spent twice: an engine told to stop has 2 seconds in play() to give its move,
// and if it misses them resynchronise() waits up to 2 more for the late bestmove before the
// process is dropped.
constexpr milliseconds stopTime(2000);

std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                               start);
}

// Answers by calling its own Search directly, on a scorer cloned from the one the choice shares
// out. The deadline is ignored and NoMoveInTime is not reported: only the limits, the clock and
// `stop` are handed to the search to end it.
class BuiltInPlayer : public MatchPlayer {
 public:
  explicit BuiltInPlayer(const PlayerChoice& choice)
      : playerName(choice.name.empty() ? choice.argument : choice.name),
        moveOverhead(choice.moveOverhead),
        search(choice.scorer->clone(), choice.hashMegabytes) {}

  std::string name() const override { return playerName; }
  bool newGame(std::string&) override {
    search.newGame();
    return true;
  }
  PlayerMove play(const GameSoFar& game, const MoveLimit& limit,
                  const std::optional<ClockReading>& clock, milliseconds,
                  const std::atomic<bool>& stop) override {
    marrowdale::SearchLimits limits;
    limits.nodes = limit.nodes;
    limits.depth = limit.depth;
    limits.movetime = limit.movetime;
    // Without a clock the time fields keep the defaults of SearchLimits. With one, both sides get
    // the same increment, since ClockReading holds a single value.
    if (clock) {
      for (int side = 0; side < 2; ++side) {
        limits.time[side] = clock->time[side];
        limits.increment[side] = clock->increment;
      }
      limits.movesToGo = clock->movesToGo;
      limits.moveOverhead = moveOverhead;
    }
    // The search works on a copy, so the game told to the player stays as it was. Timing starts
    // after the copy and the limits are ready and ends before the report is looked at.
    marrowdale::GamePosition position = game.position;
    const Clock::time_point start = Clock::now();
    const marrowdale::SearchReport report =
        search.run(position, limits, {}, &stop);
    PlayerMove move;
    move.used = since(start);
    // A report without a best move counts as an illegal move; move and score then stay empty.
    if (!report.best()) {
      move.failure = PlayerMove::Failure::IllegalMove;
      move.why = "gave no move";
      return move;
    }
    move.move = report.best();
    move.score = report.score;
    return move;
  }

 private:
  std::string playerName;
  int64_t moveOverhead;
  marrowdale::Search search;
};

// Plays through an engine process it owns. A null `engine` means that none is running: start()
// fills it, ended() and a failed resynchronise() clear it, play() then only reports a failure, and
// the next newGame() starts a fresh process.
class UciPlayer : public MatchPlayer {
 public:
  explicit UciPlayer(const PlayerChoice& choice) : choice(choice) {}

  // engineName is kept apart from the process, so the name can still be told after `engine` has
  // been cleared.
  std::string name() const override {
    return choice.name.empty() ? engineName : choice.name;
  }

  // Starts the engine and sets its options; a crashed or hung engine is
  // started anew for the next game.
  bool start(std::string& why) {
    // The old process object is destroyed before its successor starts, so a player does not hold
    // two at once.
    engine.reset();
    engine = UciProcess::start(choice.command, handshakeTime, why);
    if (!engine) return false;
    engineName = engine->name();
    for (const PlayerOption& given : choice.options) {
      const std::string& option = given.first;
      const std::vector<std::string>& offered = engine->options();
      // The option is looked up among those the engine announced, and refused here if it is not
      // there, so that a misspelt name ends the start with a list of the names on offer.
      const auto known = std::find_if(
          offered.begin(), offered.end(), [&](const std::string& o) {
            return marrowdale::sameOptionName(o, option);
          });
      if (known == offered.end()) {
        why = "has no option " + option;
        if (!offered.empty()) {
          why += " (it offers";
          for (const std::string& o : offered)
            why += (&o == &offered.front() ? " " : ", ") + o;
          why += ")";
        }
        engine.reset();
        return false;
      }
      // The name goes out in the engine's own spelling, not the one given, because sameOptionName
      // decides the match and the two may differ.
      engine->send("setoption name " + *known + " value " + given.second);
    }
    if (engine->send("isready") && engine->waitFor("readyok", handshakeTime))
      return true;
    // The last words must be fetched before the reset, which destroys the object that holds them.
    why = "gave no readyok after its options: " + engine->lastWords();
    engine.reset();
    return false;
  }

  bool newGame(std::string& why) override {
    if (!engine && !start(why)) return false;
    // UCI defines no reply to ucinewgame, so isready is sent after it: readyok shows that the
    // engine has dealt with both and can take a position.
    if (engine->send("ucinewgame") && engine->send("isready") &&
        engine->waitFor("readyok", handshakeTime))
      return true;
    if (!start(why)) return false;  // once more, from a fresh process
    if (engine->send("ucinewgame") && engine->send("isready") &&
        engine->waitFor("readyok", handshakeTime))
      return true;
    why = "gave no readyok after ucinewgame";
    return false;
  }

  PlayerMove play(const GameSoFar& game, const MoveLimit& limit,
                  const std::optional<ClockReading>& clock,
                  milliseconds deadline,
                  const std::atomic<bool>& stop) override {
    PlayerMove answer;
    if (!engine) return ended(answer, "is not running");
    // Both the deadline and the time used count from here, before the position is sent, so writing
    // the commands is on the engine's time.
    const Clock::time_point asked = Clock::now();
    if (!engine->send(positionCommand(game)) ||
        !engine->send(goCommand(limit, clock)))
      return ended(answer, "stopped reading its input");
    bool stopSent = false;
    Clock::time_point stopDeadline;
    while (true) {
      // If sending fails, stopSent stays false and the next turn of the loop tries again; once
      // sent, stop is not repeated.
      if (stop.load() && !stopSent) {
        stopSent = engine->send("stop");
        stopDeadline = Clock::now() + stopTime;
      }
      const Clock::time_point now = Clock::now();
      // A stop can only bring the end forward. With a deadline of 60000 ms, a stop sent at 10000
      // ends the wait at 12000, but one sent at 59000 leaves it at 60000, not 61000.
      const Clock::time_point end =
          stopSent ? std::min(asked + deadline, stopDeadline)
                   : asked + deadline;
      if (now >= end) {
        answer.used = since(asked);
        answer.failure = PlayerMove::Failure::NoMoveInTime;
        answer.why = stopSent ? "gave no bestmove after stop"
                              : "gave no bestmove in " +
                                    std::to_string(deadline.count()) + " ms";
        resynchronise(stopSent);
        return answer;
      }
      // Waiting at most 100 ms at a time lets the loop look at `stop` and the deadline again while
      // the engine is silent.
      const std::optional<std::string> line = engine->readLine(
          std::min(std::chrono::duration_cast<milliseconds>(end - now),
                   milliseconds(100)));
      if (!line) {
        // No line means either that the wait ran out, and the loop goes on, or that the engine
        // closed its output, and the game is over for it.
        if (engine->outputClosed()) return ended(answer, lastWords());
        continue;
      }
      std::istringstream words(*line);
      std::string word;
      words >> word;
      if (word == "info") {
        // Each info line with a readable score replaces the one before, so the answer carries the
        // last score seen before bestmove.
        readScore(words, answer);
      } else if (word == "bestmove") {
        answer.used = since(asked);
        std::string text;
        words >> text;
        // The text is parsed against the position the game stands at. A bestmove with no word
        // after it leaves the text empty, and what parseUci makes of it decides here too.
        answer.move = game.position.parseUci(text);
        if (!answer.move) {
          answer.failure = PlayerMove::Failure::IllegalMove;
          answer.why = "played the illegal move " + text;
        }
        return answer;
      }
    }
  }

 private:
  // Builds the position command from the start of the game and its whole move list, not from the
  // current position alone, so the engine is told the history as well.
  static std::string positionCommand(const GameSoFar& game) {
    std::string position = game.startFen.empty()
                               ? "position startpos"
                               : "position fen " + game.startFen;
    if (game.moves.empty()) return position;
    position += " moves";
    marrowdale::GamePosition replay = *marrowdale::GamePosition::fromFen(
        game.startFen.empty() ? std::string(marrowdale::GamePosition::startFen)
                              : game.startFen);
    for (const marrowdale::Move move : game.moves) {
      // The move is written before it is made, because uciText is asked of the position the move
      // is played from.
      position += ' ' + replay.uciText(move);
      replay.make(move);
    }
    return position;
  }

  // Limits of 0 are left out, as 0 means no limit here but would be a value to the engine. A clock
  // and fixed limits may stand in the same command.
  static std::string goCommand(const MoveLimit& limit,
                               const std::optional<ClockReading>& clock) {
    std::string go = "go";
    if (clock) {
      go += " wtime " + std::to_string(clock->time[marrowdale::White]) +
            " btime " + std::to_string(clock->time[marrowdale::Black]) +
            " winc " + std::to_string(clock->increment) + " binc " +
            std::to_string(clock->increment);
      if (clock->movesToGo > 0)
        go += " movestogo " + std::to_string(clock->movesToGo);
    }
    if (limit.depth > 0) go += " depth " + std::to_string(limit.depth);
    if (limit.nodes > 0) go += " nodes " + std::to_string(limit.nodes);
    if (limit.movetime > 0) go += " movetime " + std::to_string(limit.movetime);
    return go;
  }

  // Marks the answer as failed and drops the process, so that later calls of play() fail at once
  // until newGame() starts another. It returns the caller's own answer, which play() hands back by
  // value.
  PlayerMove& ended(PlayerMove& answer, const std::string& why) {
    answer.failure = PlayerMove::Failure::Ended;
    answer.why = why;
    engine.reset();
    return answer;
  }

  // Returns a string of its own, made before ended() destroys the engine it quotes.
  std::string lastWords() { return "left the game: " + engine->lastWords(); }

  // After a move not given in time: the engine is told to stop and its
  // late answer read, so that it can play on; one that does not answer is
  // started anew for the next game.
  void resynchronise(bool stopSent) {
    // The late bestmove has to be read here: left in the output, it would be taken for the answer
    // to the next position.
    if ((stopSent || engine->send("stop")) &&
        engine->waitFor("bestmove", stopTime))
      return;
    engine.reset();
  }

  // The score of an info line: "score cp N" or "score mate M".
  static void readScore(std::istringstream& words, PlayerMove& answer) {
    std::string word;
    // Words before "score" are skipped, so depth, nodes and the like may come in any order; a
    // score that does not parse leaves the earlier one standing.
    while (words >> word) {
      if (word != "score") continue;
      std::string unit;
      long long value = 0;
      if (!(words >> unit >> value)) return;
      // Mates are turned from moves into plies. Mate in 3 is 5 plies away, so it gives mateScore -
      // 5; being mated in 2 (M = -2) is 4 plies away and gives -mateScore + 4. Centipawns are
      // clamped to largestScore on either side.
      if (unit == "cp")
        answer.score = int(std::clamp<long long>(
            value, -marrowdale::largestScore, marrowdale::largestScore));
      else if (unit == "mate")
        answer.score = value > 0 ? marrowdale::mateScore - int(2 * value - 1)
                                 : -marrowdale::mateScore - int(2 * value);
      return;
    }
  }

  PlayerChoice choice;
  std::string engineName;
  std::unique_ptr<UciProcess> engine;
};

// A built-in option's value: a whole number from `least` to `most`.
int64_t optionNumber(const std::string& argument, const PlayerOption& option,
                     int64_t least, int64_t most) {
  int64_t value = 0;
  const std::string& text = option.second;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "16MB" parses as 16 but stops at the M and is refused. A
  // number too large for int64_t comes back as an error from from_chars.
  if (error != std::errc() || end != text.data() + text.size() ||
      value < least || value > most)
    throw MatchError(argument + ": option " + option.first + "=" + text +
                     ": give a whole number from " + std::to_string(least) +
                     " to " + std::to_string(most));
  return value;
}

}  // namespace

PlayerChoice playerChoice(const std::string& argument, const std::string& name,
                          const std::vector<PlayerOption>& options) {
  PlayerChoice choice;
  choice.argument = argument;
  choice.name = name;
  choice.options = options;
  if (argument.rfind("uci:", 0) == 0) {
    choice.kind = PlayerChoice::Kind::Uci;
    // Drops the four characters of "uci:" and keeps the rest as it is, so "uci:engine -x" gives
    // the command "engine -x". A command of blanks alone is refused.
    choice.command = argument.substr(4);
    if (choice.command.find_first_not_of(" \t") == std::string::npos)
      throw MatchError(argument +
                       ": uci: needs the command that starts the engine");
    // Options of a UCI engine are not checked here, as only the started engine can say what it
    // offers; UciPlayer::start() does it.
    return choice;
  }
  std::string why;
  // The scorer is loaded once here and shared by the choice; each built-in player made from it
  // clones it.
  choice.scorer = marrowdale::loadScorer(argument, why);
  if (!choice.scorer) throw MatchError(why);
  // When an option is given twice, the later value wins.
  for (const PlayerOption& option : options) {
    if (marrowdale::sameOptionName(option.first, "Hash"))
      choice.hashMegabytes = size_t(
          optionNumber(argument, option, 1, marrowdale::largestHashMegabytes));
    else if (marrowdale::sameOptionName(option.first, "Move Overhead"))
      choice.moveOverhead =
          optionNumber(argument, option, 0, marrowdale::largestMoveOverhead);
    else
      throw MatchError(argument + ": the built-in search has no option " +
                       option.first + " (it has Hash and Move Overhead)");
  }
  return choice;
}

std::unique_ptr<MatchPlayer> makePlayer(const PlayerChoice& choice) {
  if (choice.kind == PlayerChoice::Kind::BuiltIn)
    return std::make_unique<BuiltInPlayer>(choice);
  auto player = std::make_unique<UciPlayer>(choice);
  std::string why;
  // Starting now, not at the first newGame(), reports a bad command or option early and fills in
  // the engine's name, which MatchRunner compares before any game is played.
  if (!player->start(why)) throw MatchError(choice.argument + ": " + why);
  return player;
}
