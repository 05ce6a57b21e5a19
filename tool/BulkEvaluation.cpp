// The bulk evaluations: the input is cut into parts on the calling thread,
// the parts are evaluated on the workers (each with a sum cache of its
// own: its sums are exact, so a value does not depend on which worker
// evaluated it, or after what), and the answers are written in order.
#include "tool/BulkEvaluation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "board/Board.h"
#include "learn/BoardPosition.h"
#include "learn/Learner.h"
#include "pgn/GameStore.h"
#include "tool/BoardText.h"
#include "tool/InOrder.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"

namespace {

// The workers' sum caches, each made when its worker first needs it (a
// short batch leaves most unmade): 4 MiB each, enough for the pieces of
// the positions of a few thousand games, which a batch meets again and
// again. A worker number is used by one thread at a time.
class WorkerCaches {
 public:
  explicit WorkerCaches(size_t threads) : caches(threads) {}
  marrowdale::SumCache& of(size_t worker) {
    if (!caches[worker])
      caches[worker] = std::make_unique<marrowdale::SumCache>(18);
    return *caches[worker];
  }

 private:
  std::vector<std::unique_ptr<marrowdale::SumCache>> caches;
};

// Answers of a part, with the error lines among them: each error goes out
// after the answers before it, on standard error.
struct Answers {
  std::string text;
  std::vector<std::pair<size_t, std::string>> errors;  // where, and the line

  void writeOut() const {
    size_t from = 0;
    for (const auto& [at, line] : errors) {
      std::cout.write(text.data() + from,
                      static_cast<std::streamsize>(at - from));
      std::cout.flush();
      std::cerr << line << '\n';
      from = at;
    }
    std::cout.write(text.data() + from,
                    static_cast<std::streamsize>(text.size() - from));
  }
};

// --- A batch -----------------------------------------------------------------

// The lines of a stream, none held longer than the batch's bound.
class BatchLines {
 public:
  explicit BatchLines(std::streambuf& input) : input(input) {}

  // The next line without its line end (LF or CRLF); false at the end of
  // the input. A line longer than longestBatchLine is read to its end and
  // comes back empty, with tooLong set.
  bool next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    while (true) {
      if (at == size && !fill()) break;
      any = true;
      const char* start = chunk + at;
      const void* found = std::memchr(start, '\n', size - at);
      const size_t length =
          found != nullptr
              ? static_cast<size_t>(static_cast<const char*>(found) - start)
              : size - at;
      // One byte more than the bound, for a carriage return at the end.
      if (!tooLong && line.size() + length <= longestBatchLine + 1) {
        line.append(start, length);
      } else {
        tooLong = true;
        line.clear();
      }
      at += length;
      if (found != nullptr) {
        ++at;
        break;
      }
    }
    if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > longestBatchLine) {
      tooLong = true;
      line.clear();
    }
    return any;
  }

 private:
  bool fill() {
    const std::streamsize count = input.sgetn(chunk, sizeof chunk);
    at = 0;
    size = count > 0 ? static_cast<size_t>(count) : 0;
    return size > 0;
  }

  std::streambuf& input;
  char chunk[1 << 16];
  size_t at = 0;
  size_t size = 0;
};

// The first four fields of a line (placement, side to move, castling, en
// passant) joined by single blanks; the rest of a FEN (move numbers) or of
// an EPD line (operations) changes no word. Empty for a blank line.
std::string positionFields(std::string_view line) {
  std::string fields;
  int32_t count = 0;
  size_t at = 0;
  while (count < 4) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) break;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (count++ > 0) fields += ' ';
    fields.append(line, at, end - at);
    at = end;
  }
  return fields;
}

// Consecutive lines of the input: their text end to end.
struct BatchPart {
  int64_t firstNumber = 0;
  std::string text;
  std::vector<size_t> ends;      // where each line's text ends
  std::vector<int64_t> tooLong;  // numbers of the lines too long to keep
  Answers answers;
  bool allEvaluated = true;
};

// A part holds this much text at most, and so many lines: a few parts a
// worker are on their way at once.
constexpr size_t partText = size_t{1} << 20;
constexpr size_t partLines = 4096;

void evaluateLine(int64_t number, std::string_view line,
                  const marrowdale::Weights& weights,
                  marrowdale::SumCache& cache, const BulkOptions& options,
                  BatchPart& part) {
  const std::string fields = positionFields(line);
  if (fields.empty()) return;
  try {
    std::string fen;
    marrowdale::Position position = fenPosition(fields, fen);
    setCastled(position, options.castled);
    const int32_t type = marrowdale::positionType(position);
    const double value = marrowdale::evaluate(weights, position, &cache);
    std::string& text = part.answers.text;
    if (options.json) {
      const Json result = {
          {"line", number}, {"fen", fen}, {"type", type}, {"value", value}};
      text += result.dump();
    } else {
      text += std::to_string(number);
      text += ": type ";
      text += std::to_string(type);
      text += ", V = ";
      text += formatNumber(value);
    }
    text += '\n';
  } catch (const ToolError& error) {
    part.answers.errors.emplace_back(
        part.answers.text.size(),
        "marrowdale: line " + std::to_string(number) + ": " + error.what());
    part.allEvaluated = false;
  }
}

}  // namespace

void setCastled(marrowdale::Position& position, const std::string& which) {
  if (which == "white" || which == "both")
    position.setCastled(marrowdale::White);
  if (which == "black" || which == "both")
    position.setCastled(marrowdale::Black);
}

bool evaluateBatch(std::streambuf& input, const marrowdale::Weights& weights,
                   const BulkOptions& options) {
  BatchLines lines(input);
  int64_t nextNumber = 1;
  bool allEvaluated = true;
  WorkerCaches caches(options.threads);
  std::string line;
  auto make = [&](BatchPart& part) {
    part.firstNumber = nextNumber;
    bool tooLong = false;
    while (part.ends.size() < partLines && part.text.size() < partText &&
           lines.next(line, tooLong)) {
      if (tooLong) part.tooLong.push_back(nextNumber);
      part.text += line;
      part.ends.push_back(part.text.size());
      ++nextNumber;
    }
    return !part.ends.empty();
  };
  auto work = [&](BatchPart& part, size_t worker) {
    size_t begin = 0;
    auto tooLong = part.tooLong.begin();
    for (size_t i = 0; i < part.ends.size(); ++i) {
      const int64_t number = part.firstNumber + static_cast<int64_t>(i);
      const std::string_view text(part.text.data() + begin,
                                  part.ends[i] - begin);
      begin = part.ends[i];
      if (tooLong != part.tooLong.end() && *tooLong == number) {
        ++tooLong;
        part.answers.errors.emplace_back(
            part.answers.text.size(),
            "marrowdale: line " + std::to_string(number) + ": longer than " +
                std::to_string(longestBatchLine) + " bytes, no position");
        part.allEvaluated = false;
        continue;
      }
      evaluateLine(number, text, weights, caches.of(worker), options, part);
    }
  };
  auto take = [&](BatchPart& part) {
    part.answers.writeOut();
    allEvaluated = allEvaluated && part.allEvaluated;
  };
  runInOrder<BatchPart>(options.threads, make, work, take);
  return allEvaluated;
}

// --- Every harvested position ------------------------------------------------

namespace {

struct HarvestedPosition {
  int32_t game = 0;
  int32_t ply = 0;  // plies made from the game's start
  int32_t type = 0;
  int32_t target = 0;
  marrowdale::Position position;
};

struct HarvestPart {
  std::vector<HarvestedPosition> positions;
  Answers answers;
};

// Games harvested for one part.
constexpr size_t partGames = 64;

// A stream buffer that takes everything and keeps nothing: where the
// learner's console lines go while it harvests.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    return count;
  }
};

}  // namespace

void evaluateHarvest(GameStore& games, const marrowdale::Weights& weights,
                     const BulkOptions& options) {
  // The learner's own harvest, a few games at a time; the weight file the
  // learner would read is not wanted.
  Evaluator::networkLoaded = true;
  Learner learner;
  learner.keepOrigins = true;
  WorkerCaches caches(options.threads);
  std::vector<HarvestedPosition>* taking = nullptr;
  learner.sampleTaken = [&](const Sample& sample) {
    // Which game it is from is known once its origin is kept, right after;
    // until then the place among its type's samples stands in for it.
    const int32_t type =
        static_cast<int32_t>(learner.currentStore - learner.sampleStores);
    taking->push_back(HarvestedPosition{
        static_cast<int32_t>(learner.currentStore->size() - 1),
        Board::history->count, type, sample.target, libraryPosition()});
  };
  Discard discard;
  size_t next = 0;  // the first game of the next part
  auto make = [&](HarvestPart& part) {
    if (next >= games.games.size()) return false;
    // The part's games in a store of their own: the harvest of a game
    // depends on no other.
    const size_t first = next;
    next = std::min(games.games.size(), first + partGames);
    GameStore some;
    for (size_t game = first; game < next; ++game)
      some.games.push_back(std::move(games.games[game]));
    taking = &part.positions;
    std::streambuf* console = std::cout.rdbuf(&discard);
    learner.processGames(some);
    std::cout.rdbuf(console);
    for (size_t game = first; game < next; ++game)
      games.games[game] = std::move(some.games[game - first]);
    for (HarvestedPosition& taken : part.positions)
      taken.game = static_cast<int32_t>(first) +
                   learner.sampleOrigins[taken.type][taken.game].game;
    // The backward walk takes a game's positions from its last ply.
    std::sort(part.positions.begin(), part.positions.end(),
              [](const HarvestedPosition& a, const HarvestedPosition& b) {
                return a.game != b.game ? a.game < b.game : a.ply < b.ply;
              });
    return true;
  };
  auto work = [&](HarvestPart& part, size_t worker) {
    for (const HarvestedPosition& taken : part.positions) {
      const double value =
          marrowdale::evaluate(weights, taken.position, &caches.of(worker));
      if (options.json) {
        Json castled = Json::array();
        for (const marrowdale::Colour colour :
             {marrowdale::White, marrowdale::Black})
          if (taken.position.hasCastled(colour))
            castled.push_back(colour == marrowdale::White ? "white" : "black");
        const Json answer = {{"game", taken.game},
                             {"ply", taken.ply},
                             {"fen", placementText(taken.position)},
                             {"castled", castled},
                             {"type", taken.type},
                             {"target", taken.target},
                             {"value", value}};
        part.answers.text += answer.dump();
        part.answers.text += '\n';
      } else {
        part.answers.text += "game " + std::to_string(taken.game) + " ply " +
                             std::to_string(taken.ply) + ": type " +
                             std::to_string(taken.type) + ", target " +
                             std::to_string(taken.target) +
                             ", V = " + formatNumber(value) + '\n';
      }
    }
  };
  auto take = [&](HarvestPart& part) { part.answers.writeOut(); };
  runInOrder<HarvestPart>(options.threads, make, work, take);
}
