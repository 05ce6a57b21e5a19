// The check run on every UCI fuzz input: the bytes, cut at line ends, are
// protocol text for the UCI engine (with material alone, every search
// held to 2,000 nodes). Every answer must be a line of the protocol, and
// every go must be answered by exactly one bestmove of legal form, bad
// input or not. A table file named by the input is one of material, pst
// or a file that does not exist, so that the fuzzer reads no file of the
// machine.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "uci/UciEngine.h"

namespace {

constexpr size_t linesPerInput = 64;

bool isProtocolLine(const std::string& line) {
  for (const char* start : {"id name ", "id author ", "option name ", "uciok",
                            "readyok", "info ", "bestmove "})
    if (line.rfind(start, 0) == 0) return line.find('\n') == std::string::npos;
  return false;
}

// A bestmove names a move in UCI text, or 0000 for none.
bool isMoveText(std::string_view text) {
  if (text == "0000") return true;
  if (text.size() != 4 && text.size() != 5) return false;
  for (int i : {0, 2})
    if (text[i] < 'a' || text[i] > 'h' || text[i + 1] < '1' ||
        text[i + 1] > '8')
      return false;
  return text.size() == 4 ||
         std::string_view("nbrq").find(text[4]) != std::string_view::npos;
}

// The line, with any table it names replaced by one of three.
std::string tamed(std::string line) {
  const size_t option = line.find("EvalFile");
  if (option == std::string::npos) return line;
  const size_t value = line.find("value", option);
  if (value == std::string::npos) return line;
  const char* tables[] = {"material", "pst", "/nonexistent/table.dat"};
  return line.substr(0, value) + "value " + tables[line.size() % 3];
}

}  // namespace

int32_t runUciTarget(const uint8_t* data, size_t size) {
  std::mutex lock;
  std::vector<std::string> answers;
  int32_t searches = 0;
  {
    marrowdale::UciEngine engine(
        "material", marrowdale::materialScorer(),
        [&](const std::string& line) {
          std::lock_guard<std::mutex> guard(lock);
          answers.push_back(line);
        },
        2000);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (size_t lines = 0; at < input.size() && lines < linesPerInput;
         ++lines) {
      const size_t end = std::min(input.find('\n', at), input.size());
      const std::string line = tamed(std::string(input.substr(at, end - at)));
      at = end + 1;
      // A go is answered whatever else the line holds.
      const size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line.compare(first, 2, "go") == 0 &&
          (line.size() == first + 2 || line[first + 2] == ' ' ||
           line[first + 2] == '\t' || line[first + 2] == '\r'))
        ++searches;
      if (!engine.handle(line)) break;
    }
    engine.handle("stop");
  }
  int32_t bestmoves = 0;
  for (const std::string& line : answers) {
    require(isProtocolLine(line), "every answer is a line of the protocol");
    if (line.rfind("bestmove ", 0) != 0) continue;
    ++bestmoves;
    const std::string move = line.substr(9, line.find(' ', 9) - 9);
    require(isMoveText(move), "a bestmove names a move in UCI text");
  }
  require(bestmoves == searches, "every go is answered by one bestmove");
  return searches;
}
