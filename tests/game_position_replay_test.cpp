// Real games replayed twice, on the learner's board and on the evaluator
// library's game position, move by move from the same SAN tokens: after
// every move both must hold the same placement and side to move, and the
// library must describe its position exactly as it describes the board's
// (the same pieces in the same order, the same castled kings, types and
// words) and give it the same V with a learned table; so must the game
// position's own reading of its sets. Where the learner's
// rule refuses a legal move, the board makes it by the rules of chess
// (tryLegalMove) and the game goes on. The golden games in
// every run; every PGN file of the shared data folder when built with
// REPLAY_ALL_DATA (label "data").
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "learn/BoardPosition.h"
#include "marrowdale/Evaluation.h"
#include "marrowdale/GamePosition.h"
#include "pgn/GameStore.h"
#include "tests/SharedData.h"
#include "tool/PositionTrace.h"

namespace fs = std::filesystem;

namespace {

const std::string sourceDir = MARROWDALE_SOURCE_DIR;

struct ReplayCount {
  int64_t games = 0;
  int64_t plies = 0;         // compared after a move on both
  int64_t castled = 0;       // of them, with a castled king
  int64_t promoted = 0;      // of them, after a promotion in the game
  int64_t learnerStops = 0;  // legal moves the learner's rule refuses
};

// The FEN tag of a game, or the standard start.
std::string startFen(const GameRecord& game) {
  const std::string fen = game.fenTagValue();
  return fen.empty() ? std::string(marrowdale::GamePosition::startFen) : fen;
}

// The first difference between the two descriptions; empty for none.
std::string difference(const marrowdale::Description& a,
                       const marrowdale::Description& b) {
  if (a.type != b.type || a.count != b.count || a.ownCount != b.ownCount)
    return "type or piece count";
  for (int i = 0; i < a.count; ++i)
    if (!(a.pieces[i] == b.pieces[i]) || a.words[i] != b.words[i])
      return "piece " + std::to_string(i);
  return std::string();
}

// How the library's view of its own position differs from its view of
// the board's; empty when it does not. The game position's own reading
// (its type and description from its sets, V through the cache that a
// search would use) must agree too.
std::string compare(const marrowdale::GamePosition& game,
                    const marrowdale::Position& own,
                    const marrowdale::Weights& weights,
                    marrowdale::SumCache& cache) {
  const marrowdale::Position seen = boardPosition().value();
  if (placementText(own) != placementText(seen))
    return placementText(own) + " against the board's " + placementText(seen);
  for (const marrowdale::Colour colour : {marrowdale::White, marrowdale::Black})
    if (own.hasCastled(colour) != seen.hasCastled(colour))
      return "another castled king";
  const std::string fault =
      difference(marrowdale::describe(own), marrowdale::describe(seen));
  if (!fault.empty()) return "the descriptions differ at " + fault;
  if (marrowdale::evaluate(weights, own, &cache) !=
      marrowdale::evaluate(weights, seen))
    return "another V";
  const marrowdale::Description direct = game.describe();
  if (game.positionType() != marrowdale::positionType(seen))
    return "another type from the game position's sets";
  const std::string directFault =
      difference(direct, marrowdale::describe(seen));
  if (!directFault.empty())
    return "the game position's own description differs at " + directFault;
  if (marrowdale::evaluate(weights, direct, &cache) !=
      marrowdale::evaluate(weights, seen))
    return "another V from the game position's own description";
  return std::string();
}

ReplayCount replayFile(const std::string& file,
                       const marrowdale::Weights& weights) {
  GameStore games;
  EXPECT_TRUE(games.load(file)) << file;
  BoardSession session;
  Evaluator& board = session.model();
  ReplayCount count;
  marrowdale::SumCache cache;
  for (int32_t index = 0; index < games.size(); ++index) {
    GameRecord& game = *games.gameAt(index);
    std::optional<marrowdale::GamePosition> twin =
        marrowdale::GamePosition::fromFen(startFen(game));
    if (!twin) continue;  // a start the library's rules refuse
    ++count.games;
    board.setUp(game.startSquares, game.sideToMove);
    bool promoted = false;
    while (true) {
      int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
      if (!game.nextMove(fromRank, fromFile, toRank, toFile, kind, promotion))
        break;
      const std::string_view token = game.tokens[game.cursor - 1];
      const std::optional<marrowdale::Move> move = twin->parseSan(token);
      bool made =
          board.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion);
      if (!made && move) {
        // The learner's board takes the first piece that fits a SAN move
        // and refuses the move when that piece is pinned, even where
        // another could make it; by the rules of chess it makes the move
        // the library makes, and the game goes on.
        ++count.learnerStops;
        made = board.tryLegalMove(fromRank, fromFile, toRank, toFile, kind,
                                  promotion);
        if (!made)
          ADD_FAILURE() << file << " game " << index << ": " << token
                        << " is refused by the rules of chess in "
                        << twin->fen();
      }
      if (!made || !move) {
        if (made && !move)
          ADD_FAILURE() << file << " game " << index << ": " << token
                        << " is refused in " << twin->fen();
        break;
      }
      promoted |= move->isPromotion();
      twin->make(*move);

      const marrowdale::Position own = twin->position();
      const std::string fault = compare(*twin, own, weights, cache);
      if (!fault.empty()) {
        ADD_FAILURE() << file << " game " << index << " after " << token << ": "
                      << fault;
        return count;
      }
      ++count.plies;
      count.castled += own.hasCastled(marrowdale::White) ||
                       own.hasCastled(marrowdale::Black);
      count.promoted += promoted;
    }
  }
  return count;
}

marrowdale::Weights goldenWeights() {
  std::string why;
  auto weights = marrowdale::Weights::fromFile(
      sourceDir + "/tests/golden/learn_run.dat", &why);
  EXPECT_TRUE(weights.has_value()) << why;
  return std::move(weights).value();
}

void report(const std::string& name, const ReplayCount& count) {
  std::cout << name << ": " << count.games << " games, " << count.plies
            << " plies alike, " << count.castled << " with a castled king, "
            << count.promoted << " after a promotion; the learner's rule "
            << "refuses " << count.learnerStops
            << " legal moves, which the rules of chess make\n";
}

}  // namespace

#ifndef REPLAY_ALL_DATA
TEST(GamePositionReplay, GoldenGamesGiveTheLearnersPositionsAndValues) {
  const ReplayCount count =
      replayFile(sourceDir + "/tests/golden/learn_run.pgn", goldenWeights());
  report("learn_run.pgn", count);
  EXPECT_GT(count.plies, 1000);
  EXPECT_GT(count.castled, 500);
}

TEST(GamePositionReplay, SampleGamesGiveTheLearnersPositionsAndValues) {
  const ReplayCount count =
      replayFile(sourceDir + "/data/sample.pgn", goldenWeights());
  report("sample.pgn", count);
  EXPECT_GT(count.plies, 10000);
  EXPECT_GT(count.promoted, 0);
}
#else
TEST(GamePositionReplay, EveryDataFileGivesTheLearnersPositionsAndValues) {
  const fs::path& folder = sharedDataFolder;
  if (!fs::is_directory(folder))
    GTEST_SKIP() << folder.string()
                 << " is absent: the shared games are not replayed";
  const std::vector<fs::path> files = sharedPgnFiles();
  ASSERT_FALSE(files.empty());
  const marrowdale::Weights weights = goldenWeights();
  ReplayCount total;
  for (const fs::path& file : files) {
    const ReplayCount count = replayFile(file.string(), weights);
    report(file.filename().string(), count);
    total.games += count.games;
    total.plies += count.plies;
    total.castled += count.castled;
    total.promoted += count.promoted;
    total.learnerStops += count.learnerStops;
  }
  report("all files", total);
  EXPECT_GT(total.plies, 1000000);
  EXPECT_GT(total.learnerStops, 100);
  EXPECT_GT(total.promoted, 1000);
}
#endif
