// search_bench [--nodes K] [--positions N] WEIGHTS [file.pgn]
//
// The reference search on one thread: N positions (default 40) from the
// games of the PGN file (default data/sample.pgn; plies 16, 32, 48 and 64
// of each game in turn, while the games last), each searched to K nodes
// (default 200000) after newGame(), with each scorer in turn: the weight
// table with the library's SumCache, the table without one, material
// alone and the piece-square tables. Prints the nodes a second of each,
// over all positions and over those with a queen on the board and those
// without, the table's share of the piece-square tables' rate, and, for
// the table with its cache, the cache's hit rate. Then, searching again
// to a quarter of the nodes, how many evaluations of the table a node
// asks for (the rest settled by its guess from material or found among
// the scores kept), and how much of each position the table
// evaluates is new against the last it evaluated with the same side to
// move: the evaluations whose every word changed (another material band
// or other material bits) and the pieces whose word did. Nothing here asserts a
// time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "marrowdale/GamePosition.h"
#include "pgn/GameStore.h"
#include "search/CentipawnScale.h"
#include "search/Search.h"

namespace {

using namespace marrowdale;

std::vector<GamePosition> positionsOf(const std::string& file, size_t wanted) {
  GameStore games;
  if (!games.load(file)) {
    std::fprintf(stderr, "search_bench: %s cannot be read\n", file.c_str());
    std::exit(2);
  }
  std::vector<GamePosition> positions;
  constexpr int plies[] = {16, 32, 48, 64};
  for (int32_t index = 0; index < games.size() && positions.size() < wanted;
       ++index) {
    GameRecord& game = *games.gameAt(index);
    GamePosition position = GamePosition::start();
    const int take = plies[index % 4];
    int made = 0;
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    while (made < take &&
           game.nextMove(fromRank, fromFile, toRank, toFile, kind, promotion)) {
      const std::optional<Move> move =
          position.parseSan(game.tokens[game.cursor - 1]);
      if (!move) break;
      position.make(*move);
      ++made;
    }
    MoveList moves;
    position.legalMoves(moves);
    if (made == take && !moves.empty()) positions.push_back(position);
  }
  return positions;
}

// The table's scorer, counting how much of each position it evaluates is
// new against the last one it evaluated with the same side to move: the
// evaluations whose every word changed (another material band, or other
// material bits), and the pieces whose word did.
class ChangeCount : public Scorer {
 public:
  explicit ChangeCount(std::unique_ptr<Scorer> table)
      : table(std::move(table)) {}
  int score(const GamePosition& game) override {
    ++calls;
    const Description now = game.describe();
    const int mover = game.sideToMove();
    if (now.type >= 6 && seen[mover]) {
      const Description& before = last[mover];
      const bool allNew =
          before.type != now.type || ((before.words[0] ^ now.words[0]) & 3);
      uint32_t wordOn[64] = {};
      for (int i = 0; i < before.count; ++i)
        wordOn[before.pieces[i].square] = before.words[i];
      for (int i = 0; i < now.count; ++i)
        newWords += allNew || wordOn[now.pieces[i].square] != now.words[i];
      pieces += uint64_t(now.count);
      allNewCount += allNew;
      ++evaluations;
    }
    last[mover] = now;
    seen[mover] = true;
    return table->score(game);
  }
  ScoreGuess guess(const GamePosition& game) const override {
    return table->guess(game);
  }
  std::unique_ptr<Scorer> clone() const override { return nullptr; }
  uint64_t calls = 0;  // every evaluation, of every type
  uint64_t evaluations = 0, allNewCount = 0, pieces = 0, newWords = 0;

 private:
  std::unique_ptr<Scorer> table;
  Description last[2];
  bool seen[2] = {};
};

bool hasQueens(const GamePosition& position) {
  return (position.squaresOf(White, Queen) |
          position.squaresOf(Black, Queen)) != 0;
}

struct Rate {
  uint64_t nodes = 0;
  double seconds = 0.0;
  double perSecond() const { return double(nodes) / seconds; }
};

// Over all positions, and over those with queens and those without.
struct Run {
  Rate all, queens, noQueens;
};

Run searchAll(Search& search, const std::vector<GamePosition>& positions,
              uint64_t nodes) {
  Run run;
  SearchLimits limits;
  limits.nodes = nodes;
  for (GamePosition position : positions) {
    const bool queens = hasQueens(position);
    const auto start = std::chrono::steady_clock::now();
    search.newGame();
    const uint64_t searched = search.run(position, limits).nodes;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    for (Rate* rate : {&run.all, queens ? &run.queens : &run.noQueens}) {
      rate->nodes += searched;
      rate->seconds += seconds;
    }
  }
  return run;
}

void report(const char* name, const Run& run) {
  std::printf("%s: %.0f nodes/s, %llu nodes\n", name, run.all.perSecond(),
              static_cast<unsigned long long>(run.all.nodes));
  std::printf("%s, queens on: %.0f nodes/s\n", name, run.queens.perSecond());
  std::printf("%s, queens off: %.0f nodes/s\n", name, run.noQueens.perSecond());
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t nodes = 200000;
  size_t count = 40;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--nodes") == 0 && i + 1 < argc)
      nodes = std::strtoull(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--positions") == 0 && i + 1 < argc)
      count = std::strtoull(argv[++i], nullptr, 10);
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: search_bench [--nodes K] [--positions N] WEIGHTS "
                 "[file.pgn]\n");
    return 2;
  }
  std::string why;
  const std::optional<Weights> weights = Weights::fromFile(files[0], &why);
  if (!weights) {
    std::fprintf(stderr, "search_bench: %s: %s\n", files[0].c_str(),
                 why.c_str());
    return 2;
  }
  const std::string games = files.size() > 1 ? files[1] : bench::sampleGames;
  const std::vector<GamePosition> positions = positionsOf(games, count);
  const double valuePerPawn = centipawnScale(*weights).valuePerPawn;
  size_t withQueens = 0;
  for (const GamePosition& position : positions)
    withQueens += hasQueens(position);
  std::printf("positions: %zu\n", positions.size());
  std::printf("positions with queens: %zu, without: %zu\n", withQueens,
              positions.size() - withQueens);
  std::printf("nodes a position: %llu\n",
              static_cast<unsigned long long>(nodes));
  std::printf("table V a pawn: %g\n", valuePerPawn);

  Search table(tableScorer(*weights, valuePerPawn), 16);
  const Run tableRun = searchAll(table, positions, nodes);
  report("table, the library's cache", tableRun);
  std::printf("table cache hit rate: %.4f\n", sumCacheHitRate(table.scorer()));
  Search uncached(tableScorer(*weights, valuePerPawn, 0), 16);
  report("table, no cache", searchAll(uncached, positions, nodes));
  Search material(materialScorer(), 16);
  report("material", searchAll(material, positions, nodes));
  Search pst(pieceSquareScorer(), 16);
  const Run pstRun = searchAll(pst, positions, nodes);
  report("piece-square tables", pstRun);
  // A quarter of the nodes again, to see what the table's evaluation
  // finds new at each position.
  auto counting =
      std::make_unique<ChangeCount>(tableScorer(*weights, valuePerPawn));
  const ChangeCount& changes = *counting;
  Search counted(std::move(counting), 16);
  const Run countedRun = searchAll(counted, positions, nodes / 4);
  std::printf("table evaluations a node: %.3f\n",
              double(changes.calls) / double(countedRun.all.nodes));
  std::printf("table evaluations with every word new: %.3f\n",
              double(changes.allNewCount) / double(changes.evaluations));
  std::printf("table pieces with a new word: %.3f\n",
              double(changes.newWords) / double(changes.pieces));
  std::printf("table over piece-square tables: %.3f\n",
              tableRun.all.perSecond() / pstRun.all.perSecond());
  std::printf("table over piece-square tables, queens on: %.3f\n",
              tableRun.queens.perSecond() / pstRun.queens.perSecond());
  std::printf("table over piece-square tables, queens off: %.3f\n",
              tableRun.noQueens.perSecond() / pstRun.noQueens.perSecond());
  return 0;
}
