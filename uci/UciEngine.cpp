// The UCI protocol on the reference search (UciEngine.h).
#include "uci/UciEngine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace marrowdale {

namespace {

// The words are views into text, not copies, so text must outlive them. Runs of blanks and tabs
// count as one gap, and a blank text gives no words.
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
  // substr stops at the end of a shorter text. A byte outside printable ASCII becomes one '?', so
  // a control character can't break the one-line message.
  for (const char c : text.substr(0, 60))
    safe += c >= ' ' && c <= '~' ? c : '?';
  return text.size() > 60 ? safe + "..." : safe;
}

std::optional<int64_t> numberOf(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x" stops early, an empty text has no digits, and a value
  // beyond int64_t sets error. All three give nullopt; "-5" is accepted.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The words that end a searchmoves list or show that a number is missing. mate is among them,
// though searchLimits() doesn't take it, so that it still ends a list.
bool isGoParameter(std::string_view word) {
  for (const char* name :
       {"wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes",
        "movetime", "infinite", "ponder", "searchmoves", "mate"})
    if (word == name) return true;
  return false;
}

// Puts the words from `from` up to but not including `to` back together with one blank between
// them, however many the input had; an end past the last word is cut there.
std::string joined(const std::vector<std::string_view>& words, size_t from,
                   size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < words.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += words[i];
  }
  return text;
}

// A move as GUIs write it: a promotion letter in either case.
std::optional<Move> guiMove(const GamePosition& position,
                            std::string_view text) {
  std::string move(text);
  // Only a move of five characters has a promotion letter: "e7e8Q" becomes "e7e8q", while "e2e4"
  // passes as it is. tolower needs the cast, being undefined for negative char values.
  if (move.size() == 5)
    move[4] = char(std::tolower(static_cast<unsigned char>(move[4])));
  return position.parseUci(move);
}

// A FEN as GUIs write it: some give the first move the number 0, which
// stockfish reads as 1.
std::string guiFen(const std::vector<std::string_view>& words, size_t from,
                   size_t to) {
  std::string fen = joined(words, from, to);
  // Only a FEN with all its six fields is changed. The last word is then exactly "0", so replacing
  // the final character turns "... 0 0" into "... 0 1".
  if (to - from == 6 && words[from + 5] == "0") fen.back() = '1';
  return fen;
}

}  // namespace

// Members are built in the order they are declared, so hashMegabytes has its default before search
// uses it, and the command thread starts only when all else is ready.
UciEngine::UciEngine(std::string table, std::unique_ptr<Scorer> scorer,
                     std::function<void(const std::string&)> write,
                     uint64_t nodeCap)
    : write(std::move(write)),
      tableName(std::move(table)),
      nodeCap(nodeCap),
      search(std::make_unique<Search>(std::move(scorer), hashMegabytes)) {}

// The engine's thread is joined here, before any member that its commands use is destroyed.
UciEngine::~UciEngine() { quit(); }

// Both the reader and the engine's thread come here; the mutex keeps their lines whole and one
// after another.
void UciEngine::say(const std::string& line) {
  std::lock_guard<std::mutex> guard(writing);
  write(line);
}

// --- The reader
// ---------------------------------------------------------------

bool UciEngine::handle(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  const std::vector<std::string_view> words = wordsOf(line);
  if (words.empty()) return true;
  const std::string command(words[0]);
  // words[0] points into line, so the pointer difference is its offset. For "  go depth 5" that is
  // 2, plus 2 letters, which leaves " depth 5"; the leading blank is dropped by wordsOf() later.
  const std::string rest(line.substr(std::min(
      line.size(), size_t(words[0].data() + words[0].size() - line.data()))));

  if (command == "quit") {
    quit();
    return false;
  }
  if (command == "stop") {
    stop();
    return true;
  }
  if (command == "ponderhit") {
    ponderhit();
    return true;
  }
  if (command == "isready") {
    std::unique_lock<std::mutex> guard(state);
    // With no go unanswered, isready falls through to the queue instead, so that its readyok
    // follows every position or setoption given before it.
    if (goGiven > goAnswered) {  // a search runs or waits to
      guard.unlock();
      say("readyok");
      return true;
    }
  }
  if (command == "go") {
    uint64_t number;
    {
      std::lock_guard<std::mutex> guard(state);
      // The number is taken as the line is read, not when the search starts, so a stop read next
      // covers this go even while it waits in the queue.
      number = ++goGiven;
      const std::vector<std::string_view> parameters = wordsOf(rest);
      lastGoPonders = std::find(parameters.begin(), parameters.end(),
                                "ponder") != parameters.end();
    }
    commands.post([this, rest, number] { go(rest, number); });
    return true;
  }
  // command and rest are copied into the queued call, because the caller may reuse its line as
  // soon as handle() returns.
  commands.post([this, command, rest] { carryOut(command, rest); });
  return true;
}

void UciEngine::stop() {
  std::lock_guard<std::mutex> guard(state);
  // With go 1 running and go 2 queued, this becomes 2: stopNow ends go 1 at once, and go 2 finds
  // its number covered when it starts. A later go 3 is not touched.
  stopThrough = goGiven;
  if (searching != 0) stopNow = true;
  changed.notify_all();
}

void UciEngine::ponderhit() {
  {
    std::lock_guard<std::mutex> guard(state);
    // Taken only if the latest go is unanswered, was given with ponder and has had no ponderhit
    // yet; otherwise the message below is written, after the lock is released.
    if (goGiven > goAnswered && lastGoPonders && ponderhitThrough < goGiven) {
      ponderhitThrough = goGiven;
      // If the latest go is still queued, the flag is left alone; go() sets it from
      // ponderhitThrough when that search starts.
      if (searching == goGiven) ponderhitNow = true;
      changed.notify_all();
      return;
    }
  }
  say("info string ponderhit: no search is pondering; ignored");
}

void UciEngine::quit() {
  // The stop comes first, since finish() joins the thread and would wait without end for an
  // infinite search. A second quit(), as from the destructor, finds the thread already joined.
  stop();
  commands.finish();
}

void UciEngine::finishCommands() {
  // Looks again every 10 ms, because an infinite or pondering go may still be queued and start
  // only after an earlier look. A search with limits of its own runs to its end.
  while (true) {
    {
      std::lock_guard<std::mutex> guard(state);
      if (searching != 0 && searchWaits) {
        // Covers the running go alone, so later ones still search; max keeps an earlier stop that
        // reached further.
        stopThrough = std::max(stopThrough, searching);
        stopNow = true;
        changed.notify_all();
      }
    }
    if (commands.waitUntilDone(std::chrono::milliseconds(10))) return;
  }
}

// --- The engine's thread
// ------------------------------------------------------

void UciEngine::carryOut(std::string_view command, std::string_view arguments) {
  // handle() takes quit, stop, ponderhit and go itself, so they don't come here; isready does only
  // when no go was unanswered as it was read.
  if (command == "uci") {
    identify();
  } else if (command == "isready") {
    say("readyok");
  } else if (command == "ucinewgame") {
    search->newGame();
  } else if (command == "position") {
    setPosition(arguments);
  } else if (command == "setoption") {
    setOption(arguments);
  } else if (command == "debug" || command == "register") {
    say("info string " + std::string(command) + " is not supported; ignored");
  } else {
    say("info string unknown command " + shown(command) + "; ignored");
  }
}

void UciEngine::identify() {
  say("id name marrowdale-uci " MARROWDALE_VERSION);
  say("id author the Marrowdale developers");
  // The default shown is the table in use, so it changes after a successful EvalFile.
  say("option name EvalFile type string default " + tableName);
  say("option name Hash type spin default " +
      std::to_string(defaultHashMegabytes) + " min 1 max " +
      std::to_string(largestHashMegabytes));
  say("option name Move Overhead type spin default " +
      std::to_string(defaultMoveOverhead) + " min 0 max " +
      std::to_string(largestMoveOverhead));
  say("option name Ponder type check default false");
  say("uciok");
}

// setoption name NAME value VALUE; a name and a value may hold blanks.
void UciEngine::setOption(std::string_view arguments) {
  const std::vector<std::string_view> words = wordsOf(arguments);
  // The first word "value" divides name from value. In "name Move Overhead value 30" it is word 3:
  // words 1 and 2 make the name, and "30" the value.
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
  // Reports a bad or missing number itself and returns nothing, so that its callers need only skip
  // the assignment.
  auto wholeNumber = [&](int64_t least, int64_t most) {
    const std::optional<int64_t> number = numberOf(text);
    if (number && *number >= least && *number <= most) return number;
    say("info string " + name + " " + shown(text) +
        " is no whole number from " + std::to_string(least) + " to " +
        std::to_string(most) + "; the option is unchanged");
    return std::optional<int64_t>();
  };
  if (sameOptionName(name, "EvalFile")) {
    std::string why;
    // Loaded before anything is replaced: on failure the old table and search stay in use.
    std::unique_ptr<Scorer> scorer = loadScorer(text, why);
    if (!scorer) {
      say("info string EvalFile " + shown(text) + ": " + shown(why) +
          "; the table is unchanged");
      return;
    }
    tableName = text;
    search = std::make_unique<Search>(std::move(scorer), hashMegabytes);
  } else if (sameOptionName(name, "Hash")) {
    if (const auto megabytes = wholeNumber(1, int64_t(largestHashMegabytes))) {
      // Kept here as well as in the search, because a later EvalFile builds a new Search with this
      // size.
      hashMegabytes = size_t(*megabytes);
      search->setHashSize(hashMegabytes);
    }
  } else if (sameOptionName(name, "Move Overhead")) {
    if (const auto overhead = wholeNumber(0, largestMoveOverhead))
      moveOverhead = *overhead;
  } else if (sameOptionName(name, "Ponder")) {
    // A GUI says whether it will ponder; the search is the same.
    if (text != "true" && text != "false")
      say("info string Ponder " + shown(text) +
          " is neither true nor false; ignored");
  } else {
    say("info string no option " + shown(name) + "; ignored");
  }
}

// position startpos|fen FEN [moves M...]: the whole command or nothing.
void UciEngine::setPosition(std::string_view arguments) {
  const std::vector<std::string_view> words = wordsOf(arguments);
  const auto moves =
      std::find(words.begin(), words.end(), std::string_view("moves"));
  // Built apart from game and moved into it only at the end, so each early return leaves the old
  // position whole.
  std::optional<GamePosition> position;
  // The distance is 1 both for "startpos" alone and for "startpos moves ..."; a stray word between
  // them, as in "startpos e2e4", makes it larger and is refused.
  if (!words.empty() && words[0] == "startpos" && moves - words.begin() == 1) {
    position = GamePosition::start();
  } else if (!words.empty() && words[0] == "fen") {
    std::string why;
    const std::string fen = guiFen(words, 1, size_t(moves - words.begin()));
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
    // Each move is read in the position that the moves before it have reached, so their order
    // matters.
    const std::optional<Move> move = guiMove(*position, *word);
    if (!move) {
      say("info string position: " + shown(*word) + " is no legal move in " +
          position->fen() + "; the position is unchanged");
      return;
    }
    position->make(*move);
  }
  game = std::move(*position);
}

// The limits of a go; its words that are no limit are reported and passed
// over.
SearchLimits UciEngine::searchLimits(std::string_view arguments) {
  SearchLimits limits;
  limits.moveOverhead = moveOverhead;
  const std::vector<std::string_view> words = wordsOf(arguments);
  bool clock = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "infinite" || word == "ponder") {
      (word == "infinite" ? limits.infinite : limits.ponder) = true;
      continue;
    }
    if (word == "searchmoves") {
      // Takes words up to the next parameter: "searchmoves e2e4 d2d4 depth 5" reads two moves and
      // leaves depth to the outer loop.
      while (i + 1 < words.size() && !isGoParameter(words[i + 1])) {
        const std::string_view text = words[++i];
        if (const std::optional<Move> move = guiMove(game, text))
          limits.searchMoves.push_back(*move);
        else
          say("info string go: searchmoves " + shown(text) +
              " is no legal move in " + game.fen() + "; ignored");
      }
      continue;
    }
    const bool known = isGoParameter(word) && word != "mate";
    if (!known) {
      say("info string go: " + shown(word) + " is not supported; ignored");
      // A number after a parameter not taken goes with it.
      if (word == "mate" && i + 1 < words.size() && numberOf(words[i + 1])) ++i;
      continue;
    }
    // A clock may be overdrawn; every other number is at least 0.
    const bool isClock = word == "wtime" || word == "btime";
    const std::optional<int64_t> value =
        i + 1 < words.size() ? numberOf(words[i + 1]) : std::nullopt;
    // In "depth movetime 100" depth is reported and movetime still read; in "depth x" the x is
    // passed over too.
    if (!value || (!isClock && *value < 0)) {
      say("info string go: " + std::string(word) + " needs a whole number" +
          (isClock ? "" : " of at least 0") + "; ignored");
      // What stands in the number's place goes with it, unless it is the
      // next parameter.
      if (i + 1 < words.size() && !isGoParameter(words[i + 1])) ++i;
      continue;
    }
    ++i;
    if (isClock) {
      limits.time[word == "wtime" ? White : Black] = *value;
      clock = true;
    } else if (word == "winc" || word == "binc") {
      limits.increment[word == "winc" ? White : Black] = *value;
    } else if (word == "movetime") {
      limits.movetime = *value;
    } else if (word == "movestogo") {
      // Cut down before the cast, so that a huge number can't wrap in an int.
      limits.movesToGo = int(std::min<int64_t>(*value, 1000));
    } else if (word == "depth") {
      limits.depth = int(std::min<int64_t>(*value, Search::maxPly));
    } else if (word == "nodes") {
      limits.nodes = uint64_t(*value);
    }
  }
  // A go with a clock for one side only gives the other none left, as
  // stockfish reads it: a move at once, not a search without end.
  if (clock)
    for (std::optional<int64_t>& left : limits.time)
      if (!left) left = 0;
  if (nodeCap > 0 && (limits.nodes == 0 || limits.nodes > nodeCap))
    limits.nodes = nodeCap;
  return limits;
}

void UciEngine::go(std::string_view arguments, uint64_t number) {
  // searchmoves are checked against game, which is why this runs on the engine's thread, after the
  // position commands queued before it.
  const SearchLimits limits = searchLimits(arguments);
  {
    std::lock_guard<std::mutex> guard(state);
    searching = number;
    searchWaits = limits.infinite || limits.ponder;
    // Clears what the last search left in the flag, or raises it if a stop came while this go was
    // queued. Under the same lock as searching, so no stop falls between the two.
    stopNow = stopThrough >= number;
    ponderhitNow = ponderhitThrough >= number;
  }
  // Search and answer work on a copy; game stays as the last position command set it.
  GamePosition position = game;
  MoveList legal;
  position.legalMoves(legal);
  SearchReport found;
  if (legal.empty()) {
    say(position.inCheck() ? "info depth 0 score mate 0"
                           : "info depth 0 score cp 0");
  } else {
    // The two flags are atomics that the search is handed by address, so stop() and ponderhit()
    // can reach it while it runs.
    found = search->run(
        position, limits,
        [&](const SearchReport& iteration) { report(iteration, position); },
        &stopNow, &ponderhitNow);
  }
  // An infinite search answers only when told to stop; a pondering one
  // when told to stop, or that its move was played.
  {
    std::unique_lock<std::mutex> guard(state);
    // The search may end by itself first, at its depth limit or with no legal move; the answer is
    // still held back. With both infinite and ponder given, only a stop releases it.
    changed.wait(guard, [&] {
      return !searchWaits || stopNow ||
             (limits.ponder && !limits.infinite && ponderhitNow);
    });
  }
  answer(found, position);
  std::lock_guard<std::mutex> guard(state);
  // Set after the bestmove is written, so an isready read before then still counts the search as
  // unfinished. Commands run in order, so all earlier goes are answered too.
  goAnswered = number;
  searching = 0;
  searchWaits = false;
  changed.notify_all();
}

void UciEngine::answer(const SearchReport& found, GamePosition& position) {
  if (!found.best()) {
    say("bestmove 0000");
    return;
  }
  std::string line = "bestmove " + position.uciText(found.best());
  // The ponder move is a reply, so its text is made in the position after the first move; unmake()
  // then restores the caller's position. A line of one move gives no ponder.
  if (found.pv.size() > 1) {
    position.make(found.pv[0]);
    line += " ponder " + position.uciText(found.pv[1]);
    position.unmake();
  }
  say(line);
}

void UciEngine::report(const SearchReport& iteration,
                       const GamePosition& position) {
  std::string line = "info depth " + std::to_string(iteration.depth) +
                     " seldepth " + std::to_string(iteration.selectiveDepth);
  line += iteration.isMate()
              ? " score mate " + std::to_string(iteration.mateIn())
              : " score cp " + std::to_string(iteration.score);
  // At least 1, to avoid dividing by zero: 5000 nodes in 0 ms give 5000000 nps, while the time is
  // still written as 0.
  const int64_t time = std::max<int64_t>(iteration.milliseconds, 1);
  line += " nodes " + std::to_string(iteration.nodes) + " nps " +
          std::to_string(iteration.nodes * 1000 / uint64_t(time)) + " time " +
          std::to_string(iteration.milliseconds) + " pv";
  for (const Move move : iteration.pv) {
    line += ' ';
    line += position.uciText(move);
  }
  say(line);
}

}  // namespace marrowdale
