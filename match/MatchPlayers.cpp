// The players of a match (MatchPlayers.h).
#include "match/MatchPlayers.h"

#include <chrono>
#include <sstream>

#include "match/MatchError.h"
#include "match/UciProcess.h"
#include "search/Search.h"

namespace {

using std::chrono::milliseconds;

// A built-in player's transposition table: ample for the node counts of a
// match, and small enough for many games side by side.
constexpr size_t builtInHashMegabytes = 8;

// How long a UCI engine may take to answer "uci" or "isready", and how
// long a move may take beyond what it was given.
constexpr milliseconds handshakeTime(10000);
constexpr milliseconds moveGrace(5000);
constexpr milliseconds nodeMoveTime(120000);

class BuiltInPlayer : public MatchPlayer {
 public:
  BuiltInPlayer(std::string name, std::unique_ptr<marrowdale::Scorer> scorer)
      : playerName(std::move(name)),
        search(std::move(scorer), builtInHashMegabytes) {}

  std::string name() const override { return playerName; }
  bool newGame(std::string&) override {
    search.newGame();
    return true;
  }
  PlayerMove play(const GameSoFar& game, const MoveLimit& limit,
                  const std::atomic<bool>& stop) override {
    marrowdale::SearchLimits limits;
    limits.nodes = limit.nodes;
    limits.movetime = limit.movetime;
    marrowdale::GamePosition position = game.position;
    const marrowdale::SearchReport report =
        search.run(position, limits, {}, &stop);
    PlayerMove move;
    if (!report.best()) {
      move.failure = "no move";
      return move;
    }
    move.move = report.best();
    move.score = report.score;
    return move;
  }

 private:
  std::string playerName;
  marrowdale::Search search;
};

class UciPlayer : public MatchPlayer {
 public:
  explicit UciPlayer(std::string command) : command(std::move(command)) {}

  std::string name() const override { return engineName; }

  // Starts the engine; a crashed or hung engine is started anew for the
  // next game.
  bool start(std::string& why) {
    engine.reset();
    engine = UciProcess::start(command, handshakeTime, why);
    if (engine) engineName = engine->name();
    return engine != nullptr;
  }

  bool newGame(std::string& why) override {
    if (!engine && !start(why)) return false;
    if (engine->send("ucinewgame") && engine->send("isready") &&
        engine->waitFor("readyok", handshakeTime))
      return true;
    if (!start(why)) return false;  // once more, from a fresh process
    return engine->send("ucinewgame") && engine->send("isready") &&
           engine->waitFor("readyok", handshakeTime);
  }

  PlayerMove play(const GameSoFar& game, const MoveLimit& limit,
                  const std::atomic<bool>& stop) override {
    PlayerMove answer;
    if (!engine) {
      answer.failure = "is not running";
      return answer;
    }
    std::string position = game.startFen.empty()
                               ? "position startpos"
                               : "position fen " + game.startFen;
    if (!game.moves.empty()) {
      position += " moves";
      marrowdale::GamePosition replay = *marrowdale::GamePosition::fromFen(
          game.startFen.empty()
              ? std::string(marrowdale::GamePosition::startFen)
              : game.startFen);
      for (const marrowdale::Move move : game.moves) {
        position += ' ' + replay.uciText(move);
        replay.make(move);
      }
    }
    const std::string go =
        limit.nodes > 0 ? "go nodes " + std::to_string(limit.nodes)
                        : "go movetime " + std::to_string(limit.movetime);
    if (!engine->send(position) || !engine->send(go)) {
      answer.failure = "stopped reading its input";
      engine.reset();
      return answer;
    }
    const auto allowed = limit.nodes > 0
                             ? nodeMoveTime
                             : milliseconds(limit.movetime) + moveGrace;
    const auto end = std::chrono::steady_clock::now() + allowed;
    bool stopSent = false;
    while (true) {
      if (stop.load() && !stopSent) stopSent = engine->send("stop");
      const auto left = std::chrono::duration_cast<milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        answer.failure =
            "gave no bestmove in " + std::to_string(allowed.count()) + " ms";
        engine.reset();
        return answer;
      }
      const std::optional<std::string> line =
          engine->readLine(std::min(left, milliseconds(100)));
      if (!line) {
        if (!engine->send("isready")) {  // it has gone
          answer.failure = "ended";
          engine.reset();
          return answer;
        }
        continue;
      }
      std::istringstream words(*line);
      std::string word;
      words >> word;
      if (word == "info") {
        readScore(words, answer);
      } else if (word == "bestmove") {
        std::string text;
        words >> text;
        answer.move = game.position.parseUci(text);
        if (!answer.move) answer.failure = "played the illegal move " + text;
        return answer;
      }
    }
  }

 private:
  // The score of an info line: "score cp N" or "score mate M".
  static void readScore(std::istringstream& words, PlayerMove& answer) {
    std::string word;
    while (words >> word) {
      if (word != "score") continue;
      std::string unit;
      long long value = 0;
      if (!(words >> unit >> value)) return;
      if (unit == "cp")
        answer.score = int(std::clamp<long long>(
            value, -marrowdale::largestScore, marrowdale::largestScore));
      else if (unit == "mate")
        answer.score = value > 0 ? marrowdale::mateScore - int(2 * value - 1)
                                 : -marrowdale::mateScore - int(2 * value);
      return;
    }
  }

  std::string command;
  std::string engineName;
  std::unique_ptr<UciProcess> engine;
};

}  // namespace

PlayerChoice playerChoice(const std::string& argument) {
  PlayerChoice choice;
  choice.argument = argument;
  if (argument.rfind("uci:", 0) == 0) {
    choice.kind = PlayerChoice::Kind::Uci;
    choice.command = argument.substr(4);
    if (choice.command.find_first_not_of(" \t") == std::string::npos)
      throw MatchError(argument +
                       ": uci: needs the command that starts the engine");
    return choice;
  }
  std::string why;
  choice.scorer = marrowdale::loadScorer(argument, why);
  if (!choice.scorer) throw MatchError(why);
  return choice;
}

std::unique_ptr<MatchPlayer> makePlayer(const PlayerChoice& choice) {
  if (choice.kind == PlayerChoice::Kind::BuiltIn)
    return std::make_unique<BuiltInPlayer>(choice.argument,
                                           choice.scorer->clone());
  auto player = std::make_unique<UciPlayer>(choice.command);
  std::string why;
  if (!player->start(why)) throw MatchError(choice.argument + ": " + why);
  return player;
}
