// The UCI protocol on the reference search (Uci.h).
#include "uci/UciEngine.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "search/CentipawnScale.h"

namespace marrowdale {

namespace {

std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Text from the input shown back in a message: printable, and short.
std::string shown(std::string_view text) {
  std::string safe;
  for (const char c : text.substr(0, 60))
    safe += c >= ' ' && c <= '~' ? c : '?';
  return text.size() > 60 ? safe + "..." : safe;
}

std::optional<int64_t> numberOf(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool isGoParameter(std::string_view word) {
  for (const char* name :
       {"wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes",
        "movetime", "infinite", "ponder", "searchmoves", "mate"})
    if (word == name) return true;
  return false;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string joined(const std::vector<std::string_view>& words, size_t from,
                   size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < words.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace

UciEngine::UciEngine(std::string table, std::unique_ptr<Scorer> scorer,
                     std::function<void(const std::string&)> write,
                     uint64_t nodeCap)
    : write(std::move(write)),
      tableName(std::move(table)),
      nodeCap(nodeCap),
      search(std::make_unique<Search>(std::move(scorer), hashMegabytes)) {}

UciEngine::~UciEngine() { stopSearch(); }

void UciEngine::say(const std::string& line) {
  std::lock_guard<std::mutex> guard(writing);
  write(line);
}

bool UciEngine::handle(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  const std::vector<std::string_view> words = wordsOf(line);
  if (words.empty()) return true;
  const std::string_view command = words[0];
  const std::string_view rest = line.substr(std::min(
      line.size(), size_t(command.data() + command.size() - line.data())));

  // Answered while a search runs.
  if (command == "isready") {
    say("readyok");
    return true;
  }
  if (command == "stop") {
    stopSearch();
    return true;
  }
  if (command == "quit") {
    stopSearch();
    return false;
  }

  // Everything else waits for the search to end.
  waitForSearch();
  if (command == "uci") {
    identify();
  } else if (command == "ucinewgame") {
    search->newGame();
  } else if (command == "position") {
    setPosition(rest);
  } else if (command == "go") {
    go(rest);
  } else if (command == "setoption") {
    setOption(rest);
  } else if (command == "debug" || command == "register" ||
             command == "ponderhit") {
    say("info string " + std::string(command) + " is not supported; ignored");
  } else {
    say("info string unknown command " + shown(command) + "; ignored");
  }
  return true;
}

void UciEngine::identify() {
  say("id name marrowdale-uci " MARROWDALE_VERSION);
  say("id author the Marrowdale developers");
  say("option name EvalFile type string default " + tableName);
  say("option name Hash type spin default " + std::to_string(defaultHash) +
      " min 1 max " + std::to_string(largestHash));
  say("uciok");
}

// setoption name NAME value VALUE; a name and a value may hold blanks.
void UciEngine::setOption(std::string_view arguments) {
  const std::vector<std::string_view> words = wordsOf(arguments);
  const auto value =
      std::find(words.begin(), words.end(), std::string_view("value"));
  if (words.empty() || words[0] != "name") {
    say("info string setoption needs name NAME [value VALUE]; ignored");
    return;
  }
  const std::string name = joined(words, 1, size_t(value - words.begin()));
  const std::string text =
      value == words.end()
          ? std::string()
          : joined(words, size_t(value - words.begin()) + 1, words.size());
  if (sameName(name, "EvalFile")) {
    std::string why;
    std::unique_ptr<Scorer> scorer = loadScorer(text, why);
    if (!scorer) {
      say("info string EvalFile " + shown(text) + ": " + shown(why) +
          "; the table is unchanged");
      return;
    }
    tableName = text;
    search = std::make_unique<Search>(std::move(scorer), hashMegabytes);
  } else if (sameName(name, "Hash")) {
    const std::optional<int64_t> megabytes = numberOf(text);
    if (!megabytes || *megabytes < 1 || *megabytes > int64_t(largestHash)) {
      say("info string Hash " + shown(text) + " is no whole number from 1 to " +
          std::to_string(largestHash) + "; the hash is unchanged");
      return;
    }
    hashMegabytes = size_t(*megabytes);
    search->setHashSize(hashMegabytes);
  } else {
    say("info string no option " + shown(name) + "; ignored");
  }
}

// position startpos|fen FEN [moves M...]: the whole command or nothing.
void UciEngine::setPosition(std::string_view arguments) {
  const std::vector<std::string_view> words = wordsOf(arguments);
  const auto moves =
      std::find(words.begin(), words.end(), std::string_view("moves"));
  std::optional<GamePosition> position;
  if (!words.empty() && words[0] == "startpos" && moves - words.begin() == 1) {
    position = GamePosition::start();
  } else if (!words.empty() && words[0] == "fen") {
    std::string why;
    const std::string fen = joined(words, 1, size_t(moves - words.begin()));
    position = GamePosition::fromFen(fen, &why);
    if (!position) {
      say("info string position: the FEN " + shown(fen) +
          " is refused: " + shown(why) + "; the position is unchanged");
      return;
    }
  } else {
    say("info string position needs startpos or fen FEN, then moves if any; "
        "the position is unchanged");
    return;
  }
  for (auto word = moves == words.end() ? moves : moves + 1;
       word != words.end(); ++word) {
    const std::optional<Move> move = position->parseUci(*word);
    if (!move) {
      say("info string position: " + shown(*word) + " is no legal move in " +
          position->fen() + "; the position is unchanged");
      return;
    }
    position->make(*move);
  }
  game = std::move(*position);
}

void UciEngine::go(std::string_view arguments) {
  SearchLimits limits;
  const std::vector<std::string_view> words = wordsOf(arguments);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "infinite") {
      limits.infinite = true;
      continue;
    }
    int64_t* field = nullptr;
    int64_t scratch = 0;
    if (word == "wtime")
      field = &limits.time[White];
    else if (word == "btime")
      field = &limits.time[Black];
    else if (word == "winc")
      field = &limits.increment[White];
    else if (word == "binc")
      field = &limits.increment[Black];
    else if (word == "movetime")
      field = &limits.movetime;
    else if (word == "movestogo" || word == "depth" || word == "nodes")
      field = &scratch;
    if (field == nullptr) {
      say("info string go: " + shown(word) + " is not supported; ignored");
      continue;
    }
    const std::optional<int64_t> value =
        i + 1 < words.size() ? numberOf(words[i + 1]) : std::nullopt;
    if (!value || *value < 0) {
      say("info string go: " + std::string(word) +
          " needs a whole number of at least 0; ignored");
      // What stands in the number's place goes with it, unless it is the
      // next parameter.
      if (i + 1 < words.size() && !isGoParameter(words[i + 1])) ++i;
      continue;
    }
    ++i;
    *field = *value;
    if (word == "movestogo")
      limits.movesToGo = int(std::min<int64_t>(*value, 1000));
    if (word == "depth")
      limits.depth = int(std::min<int64_t>(*value, Search::maxPly));
    if (word == "nodes") limits.nodes = uint64_t(*value);
  }
  if (nodeCap > 0 && (limits.nodes == 0 || limits.nodes > nodeCap))
    limits.nodes = nodeCap;

  stopRequested = false;
  infinite = limits.infinite;
  worker = std::thread([this, limits, position = game]() mutable {
    const SearchReport answer = search->run(
        position, limits,
        [this](const SearchReport& iteration) { report(iteration); },
        &stopRequested);
    // An infinite search answers only when told to stop.
    if (limits.infinite) {
      std::unique_lock<std::mutex> lock(waiting);
      stopped.wait(lock, [this] { return stopRequested.load(); });
    }
    if (!answer.best()) {
      say("bestmove 0000");
      return;
    }
    std::string line = "bestmove " + position.uciText(answer.best());
    if (answer.pv.size() > 1) {
      position.make(answer.pv[0]);
      line += " ponder " + position.uciText(answer.pv[1]);
    }
    say(line);
  });
}

void UciEngine::stopSearch() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(waiting);
    stopRequested = true;
  }
  stopped.notify_all();
  worker.join();
  stopRequested = false;
}

void UciEngine::waitForSearch() {
  if (infinite) {
    stopSearch();
  } else if (worker.joinable()) {
    worker.join();
  }
}

void UciEngine::report(const SearchReport& iteration) {
  std::string line = "info depth " + std::to_string(iteration.depth) +
                     " seldepth " + std::to_string(iteration.selectiveDepth);
  line += iteration.isMate()
              ? " score mate " + std::to_string(iteration.mateIn())
              : " score cp " + std::to_string(iteration.score);
  const int64_t time = std::max<int64_t>(iteration.milliseconds, 1);
  line += " nodes " + std::to_string(iteration.nodes) + " nps " +
          std::to_string(iteration.nodes * 1000 / uint64_t(time)) + " time " +
          std::to_string(iteration.milliseconds) + " pv";
  for (const Move move : iteration.pv) {
    line += ' ';
    line += game.uciText(move);
  }
  say(line);
}

}  // namespace marrowdale
