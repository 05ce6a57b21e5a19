// A match shared out among mpirun's ranks (MatchRanks.h).
#include "tool/MatchRanks.h"

#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void broken() {
  throw std::runtime_error("the games passed between the ranks are broken");
}

// Numbers are written as decimal text ended by a blank, text as its length
// and then its bytes.
class Writer {
 public:
  // 42 becomes "42 "; the blank tells the reader where the digits stop.
  void number(int64_t value) { bytes += std::to_string(value) + ' '; }
  // The length in front lets a text hold blanks of its own: "e4 e5" becomes "5 e4 e5", and the
  // next value follows without a separator.
  void text(const std::string& value) {
    number(int64_t(value.size()));
    bytes += value;
  }
  std::string bytes;
};

// Takes values off the front in the order the Writer put them there. It keeps a reference, so the
// bytes must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes(bytes) {}
  bool atEnd() const { return at == bytes.size(); }
  int64_t number() {
    // At least one character must stand before the blank, and stoll must use them all: of "12x "
    // it uses 2 of 3, which is refused. Its own exceptions, for no digits or a value past 64 bits,
    // become the same error.
    const size_t blank = bytes.find(' ', at);
    if (blank == std::string::npos || blank == at) broken();
    size_t used = 0;
    int64_t value = 0;
    try {
      value = std::stoll(bytes.substr(at, blank - at), &used);
    } catch (const std::exception&) {
      broken();
    }
    if (used != blank - at) broken();
    at = blank + 1;
    return value;
  }
  std::string text() {
    const int64_t length = number();
    // `at` is at most the size here, so the subtraction cannot wrap, while adding a huge length to
    // `at` could.
    if (length < 0 || uint64_t(length) > bytes.size() - at) broken();
    std::string value = bytes.substr(at, size_t(length));
    at += size_t(length);
    return value;
  }

 private:
  const std::string& bytes;
  size_t at = 0;
};

// The order of the fields is the format: nothing in the bytes names them, and readGames takes them
// in this same order. A field added here must be added there at the same place.
void writeGames(Writer& out, const std::map<int64_t, PlayedGame>& games) {
  out.number(int64_t(games.size()));
  for (const auto& [number, game] : games) {
    out.number(number);
    out.number(int64_t(game.result));
    out.text(game.termination);
    out.text(game.reason);
    out.text(game.white);
    out.text(game.black);
    out.text(game.startFen);
    out.number(int64_t(game.san.size()));
    for (const std::string& move : game.san) out.text(move);
    out.number(game.openingPlies);
    out.text(game.timeControl);
    out.number(int64_t(game.clocks.size()));
    for (const int64_t clock : game.clocks) out.number(clock);
  }
}

std::map<int64_t, PlayedGame> readGames(Reader& in) {
  std::map<int64_t, PlayedGame> games;
  const int64_t count = in.number();
  if (count < 0) broken();
  // A count larger than the games that follow ends in broken(), once number() finds no blank left.
  for (int64_t i = 0; i < count; ++i) {
    const int64_t number = in.number();
    PlayedGame game;
    const int64_t result = in.number();
    // Checked before the cast, so that no value outside this range becomes a Result.
    if (result < PlayedGame::WhiteWon || result > PlayedGame::Unfinished)
      broken();
    game.result = PlayedGame::Result(result);
    game.termination = in.text();
    game.reason = in.text();
    game.white = in.text();
    game.black = in.text();
    game.startFen = in.text();
    const int64_t moves = in.number();
    if (moves < 0) broken();
    for (int64_t move = 0; move < moves; ++move) game.san.push_back(in.text());
    game.openingPlies = int(in.number());
    game.timeControl = in.text();
    const int64_t clocks = in.number();
    if (clocks < 0) broken();
    for (int64_t clock = 0; clock < clocks; ++clock)
      game.clocks.push_back(in.number());
    // Of two games with one number, the first is kept.
    games.emplace(number, std::move(game));
  }
  return games;
}

}  // namespace

std::string gamesBytes(const std::map<int64_t, PlayedGame>& games) {
  Writer out;
  writeGames(out, games);
  return out.bytes;
}

std::map<int64_t, PlayedGame> gamesFromBytes(const std::string& bytes) {
  Reader in(bytes);
  std::map<int64_t, PlayedGame> games = readGames(in);
  // Bytes left over after the counted games are an error too, not ignored.
  if (!in.atEnd()) broken();
  return games;
}

std::string resumedBytes(const MatchSettings& settings) {
  Writer out;
  out.text(settings.firstName);
  out.text(settings.secondName);
  writeGames(out, settings.finished);
  return out.bytes;
}

// Fills in the names and the finished games and leaves the other settings alone. They are set as
// they are read, so an exception can leave the settings half changed.
void readResumed(const std::string& bytes, MatchSettings& settings) {
  Reader in(bytes);
  settings.firstName = in.text();
  settings.secondName = in.text();
  settings.finished = readGames(in);
  if (!in.atEnd()) broken();
}

// Both functions of the share keep a reference to the session, which must outlive it.
MatchShare rankShare(const MpiSession& session) {
  MatchShare share;
  share.rank = session.rank();
  share.ranks = session.size();
  // Turns this rank's round into bytes, gathers the ranks' bytes and reads them back into rounds,
  // in the order gatherAll gives them. As it waits for all ranks, a rank that left out a round
  // would keep the others waiting.
  share.exchange = [&session](const MatchShare::Round& mine) {
    Writer out;
    out.number(mine.stop ? 1 : 0);
    out.text(mine.failure);
    writeGames(out, mine.games);
    // The ranks whose games ended first wait asleep for the others.
    session.waitForAll();
    std::vector<MatchShare::Round> all;
    for (const std::string& bytes : session.gatherAll(out.bytes)) {
      Reader in(bytes);
      MatchShare::Round round;
      round.stop = in.number() != 0;
      round.failure = in.text();
      round.games = readGames(in);
      if (!in.atEnd()) broken();
      all.push_back(std::move(round));
    }
    return all;
  };
  share.anyProcess = [&session](bool raised) {
    return session.anyRank(raised);
  };
  return share;
}
