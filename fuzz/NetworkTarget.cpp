// The check run on every network.dat fuzz input: the bytes are read as the
// weight file, the table that results is checked and written back, and a
// few real positions are evaluated through every tree it holds.
#include <bit>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "eval/Evaluator.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScratchFolder.h"
#include "learn/Learner.h"
#include "pgn/GameRecord.h"

// Positions from real games: an opening with castling still open, castled
// kings in the middle game, a queen ending, a rook ending and a pawn ending,
// so that the words of every kind and most position types are reached.
static const char* const evaluatedFens[] = {
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 b - - 3 9",
    "6k1/5pp1/7p/8/3Q4/6P1/5P1P/q5K1 w - - 0 40",
    "8/5pk1/6p1/R7/5P2/6P1/r6P/6K1 b - - 1 35",
    "8/8/4kp2/8/3K1P2/8/8/8 w - - 0 50",
};

// Sends the console output of the code under test to a string.
class CapturedOutput {
 public:
  CapturedOutput() : previous(std::cout.rdbuf(text.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(previous); }
  std::string str() const { return text.str(); }

 private:
  std::ostringstream text;
  std::streambuf* previous;
};

class EnteredFolder {
 public:
  explicit EnteredFolder(const std::filesystem::path& folder)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~EnteredFolder() { std::filesystem::current_path(previous); }

 private:
  std::filesystem::path previous;
};

// network.dat's folder, entered for each input and left again.
static ScratchFolder& networkFolder() {
  static ScratchFolder folder("marrowdale-network-fuzz");
  return folder;
}

// The evaluator every input uses. Its construction reads network.dat once
// (there is none yet, so the table stays empty).
static Evaluator& model() {
  static Evaluator* const created = [] {
    EnteredFolder entered(networkFolder().path);
    CapturedOutput quiet;
    return new Evaluator();
  }();
  return *created;
}

static std::string fileBytes(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

// Every subtree holds its own node and ends inside the subtree (or tree)
// around it: what evaluation relies on when it steps over a subtree.
static bool isWellNested(const PatternTree& tree) {
  std::vector<size_t> openEnds;
  for (size_t i = 0; i < tree.size(); ++i) {
    while (!openEnds.empty() && openEnds.back() == i) openEnds.pop_back();
    const size_t limit = openEnds.empty() ? tree.size() : openEnds.back();
    const size_t subtree = tree[i].subtreeSize;
    if (subtree == 0 || subtree > limit - i) return false;
    openEnds.push_back(i + subtree);
  }
  return true;
}

static bool sameTables(const WeightTable& a, const WeightTable& b) {
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const PatternTree& x = a.trees[type][kind];
      const PatternTree& y = b.trees[type][kind];
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].pattern != y[i].pattern || x[i].childBits != y[i].childBits ||
            std::bit_cast<uint32_t>(x[i].weight) !=
                std::bit_cast<uint32_t>(y[i].weight) ||
            x[i].subtreeSize != y[i].subtreeSize)
          return false;
      }
    }
  return true;
}

static void evaluatePosition(Evaluator& evaluator, const char* fen,
                             int32_t type, bool clearCaches) {
  GameRecord game;
  require(game.parseFen(std::string("FEN \"") + fen + "\""),
          "evaluated position is accepted");
  evaluator.setUp(game.startSquares, game.sideToMove);
  evaluator.classifyPosition(type, clearCaches);
  evaluator.computeConfigurationWords();
  const Sample sample = describeBoard(0);
  double slope = 0.0;
  evaluator.evaluate(sample);
  evaluator.evaluate(sample);  // through the filled caches
  evaluator.evaluateWithSlope(sample, slope);
  evaluator.evaluateAndCount(sample);
  evaluator.addGradient(sample, 1.0);
}

// Every way the objective reads the trees, for each position's own type
// and then with every type that holds nodes forced, so that every loaded
// tree is walked. Clearing the caches fills megabytes, so it is done once
// per type evaluated, and not at all for an empty table: its trees are
// empty whatever the caches hold, and nothing of them is walked.
static void evaluateEverywhere(Evaluator& evaluator) {
  if (weightTable.nodeCount() > 0) evaluator.clearSumCaches();
  for (const char* fen : evaluatedFens)
    evaluatePosition(evaluator, fen, -1, false);
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    bool holdsNodes = false;
    for (const PatternTree& tree : weightTable.trees[type])
      holdsNodes = holdsNodes || !tree.empty();
    if (!holdsNodes) continue;
    evaluator.clearSumCaches();
    for (const char* fen : evaluatedFens)
      evaluatePosition(evaluator, fen, type, false);
  }
}

int32_t runNetworkTarget(const uint8_t* data, size_t size) {
  Evaluator& evaluator = model();
  EnteredFolder entered(networkFolder().path);
  {
    std::ofstream file(networkFileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data),
               static_cast<std::streamsize>(size));
    require(static_cast<bool>(file), "fuzz input written to network.dat");
  }
  checkEngineReading(networkFileName, data, size);

  // A file either loads whole or not at all, and what loads is well nested
  weightTable.clear();
  std::string message;
  {
    CapturedOutput output;
    evaluator.loadNetwork();
    message = output.str();
  }
  require(message.empty() || weightTable.nodeCount() == 0,
          "a refused file leaves the table empty");
  for (auto& row : weightTable.trees)
    for (PatternTree& tree : row)
      require(isWellNested(tree), "loaded trees are well nested");

  // The first save keeps the input aside whole, loaded or refused; the
  // copy goes again so that the folder holds only network.dat
  const char* const keptName =
      message.empty() ? "network.dat.previous" : "network.dat.refused";
  const std::string keptLine =
      message.empty()
          ? "The network.dat read at start is kept as network.dat.previous.\n"
          : "The refused network.dat is kept as network.dat.refused.\n";

  // What loads is written back and reads again as the same table
  const WeightTable loaded = weightTable;
  std::string written;
  {
    CapturedOutput output;
    evaluator.saveNetwork();
    require(output.str() == keptLine, "the loaded table is saved");
    require(fileBytes(keptName) ==
                std::string(reinterpret_cast<const char*>(data), size),
            "the input is kept byte for byte");
    std::filesystem::remove(keptName);
    written = fileBytes(networkFileName);
    weightTable.clear();
    evaluator.loadNetwork();  // adds nothing to the save's line
    require(output.str() == keptLine, "a saved file loads without complaint");
  }
  require(sameTables(loaded, weightTable), "save and load keep every node");
  require(written.size() == 1092 + 16 * weightTable.nodeCount(),
          "the saved file holds exactly the table");

  evaluateEverywhere(evaluator);
  const int32_t nodes = static_cast<int32_t>(weightTable.nodeCount());
  weightTable.clear();
  return nodes;
}
