// The opt-in learning modes of marrowdale learn: moves read by the rules
// of chess, mirrored samples, the material table the ridge fits may pull
// towards, and that every mode gives the same bytes on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/ModelDefinitions.h"
#include "learn/BoardPosition.h"
#include "learn/Learner.h"
#include "learn/MaterialTable.h"
#include "learn/Validation.h"
#include "marrowdale/Evaluation.h"
#include "marrowdale/GamePosition.h"
#include "pgn/GameStore.h"
#include "tests/BoardFixture.h"
#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"
#include "tool/BoardText.h"

using Json = nlohmann::json;
namespace model = marrowdale::model;

namespace {

const std::string sourceDir = MARROWDALE_SOURCE_DIR;
const std::string samplePgn = sourceDir + "/data/sample.pgn";
const std::string goldenPgn = sourceDir + "/tests/golden/learn_run.pgn";

// A self-play game (selfplay-plain.pgn, game 2203) whose 7th move, Nc3,
// names two knights: the one on e2, first in the board's list, is pinned
// by the queen on e4, and the one on b1 makes the move.
const std::string pinnedNamesakeGame =
    "[Event \"Self-play test games\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Ba6 h5 3. Bf1 Qf6 4. Qe2 Qh4 5. Qd1 Qxe4+ 6. Ne2 Nc6 7. Nc3 "
    "Qc4\n8. a3 h4 9. d4 exd4 10. Nf4 Qc5 11. Ncd5 Kd8 12. Be2 g5 13. c4 gxf4 "
    "14. Bxf4 h3\n15. Bxc7+ Ke8 16. O-O Nce7 17. Bb8 Rxb8 18. b4 Qd6 19. Qxd4 "
    "hxg2\n20. Qxh8 gxf1=R+ 21. Kxf1 Qxh2 22. Qxh2 d6 23. Qxd6 Nxd5 24. Qxb8 "
    "Nge7\n25. cxd5 Bg7 26. d6 Be5 27. d7+ Kxd7 28. Qxe5 Ke8 29. Qh8+ Ng8 30. "
    "Qxg8+ Ke7\n31. Qxc8 b6 32. Qe8+ Kxe8 33. Bh5 b5 34. Rd1 Ke7 35. Bxf7 Kf8 "
    "36. Be6 Kg7\n37. Rd7+ Kf6 38. Rxa7 Kxe6 39. Rh7 Kd5 40. Rh5+ Kc4 41. a4 "
    "bxa4 42. Rh3 Kb5\n43. Ke2 Kc4 44. f4 Kb5 45. Ra3 Kc4 46. Rxa4 Kb3 47. b5 "
    "Kb2 48. b6 Kc1 49. b7 Kc2\n50. Rb4 Kc3 51. b8=Q Kc2 52. Qc8# 1-0\n";

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The FEN tag of a game, or the standard start.
std::string startFen(const GameRecord& game) {
  const std::string fen = game.fenTagValue();
  return fen.empty() ? std::string(marrowdale::GamePosition::startFen) : fen;
}

// Every position after a move of the file's games, as the library's game
// position plays them by the rules of chess, castled kings marked.
std::vector<marrowdale::Position> positionsOf(const std::string& file) {
  GameStore games;
  EXPECT_TRUE(games.load(file)) << file;
  std::vector<marrowdale::Position> positions;
  for (int32_t index = 0; index < games.size(); ++index) {
    GameRecord& game = *games.gameAt(index);
    std::optional<marrowdale::GamePosition> play =
        marrowdale::GamePosition::fromFen(startFen(game));
    if (!play) continue;
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    while (game.nextMove(fromRank, fromFile, toRank, toFile, kind, promotion)) {
      const auto move = play->parseSan(game.tokens[game.cursor - 1]);
      if (!move) break;
      play->make(*move);
      positions.push_back(play->position());
    }
  }
  return positions;
}

// The position with the board mirrored left to right: every piece on the
// mirror image of its square, in the same order, the same kings castled.
marrowdale::Position mirrored(const marrowdale::Position& position) {
  std::vector<marrowdale::Piece> pieces;
  for (const marrowdale::Colour colour : {marrowdale::White, marrowdale::Black})
    for (marrowdale::Piece piece : position.pieces(colour)) {
      piece.square = static_cast<uint8_t>(piece.square ^ 7);
      pieces.push_back(piece);
    }
  auto image =
      marrowdale::Position::fromPieces(pieces, position.sideToMove()).value();
  for (const marrowdale::Colour colour : {marrowdale::White, marrowdale::Black})
    image.setCastled(colour, position.hasCastled(colour));
  return image;
}

class ModeRun : public InWorkDir {
 protected:
  RunResult tool(const std::vector<std::string>& arguments) {
    return runProgram("marrowdale", arguments, "", workDir, size_t{64} << 20);
  }
  // marrowdale learn with its options into `out`, which must succeed.
  Json learn(const std::string& out, std::vector<std::string> options,
             const std::vector<std::string>& files = {samplePgn}) {
    std::vector<std::string> arguments = {"learn"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), {"--out", out, "--json"});
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult run = tool(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    return run.exitStatus == 0 ? Json::parse(run.output) : Json();
  }
  marrowdale::Weights weights(const std::string& file) {
    std::string why;
    auto table = marrowdale::Weights::fromFile((workDir / file).string(), &why);
    EXPECT_TRUE(table.has_value()) << why;
    return std::move(table).value();
  }
};

size_t samplesOf(const Json& run) {
  size_t samples = 0;
  for (const Json& type : run["types"])
    samples += type["samples"].get<size_t>();
  return samples;
}

}  // namespace

// --- Moves by the rules of chess --------------------------------------------

using MoveRules = BoardTest;

// The learner's rule takes the first piece of the named kind, in list
// order, that has a fitting move, and refuses the move when that piece is
// pinned; the rules of chess take the piece that may move. Where the
// learner's rule takes a move, both rules make the same one.
TEST_F(MoveRules, TheRulesOfChessTakeThePieceThatMayMove) {
  struct Case {
    const char* fen;
    const char* move;
    int32_t toRank, toFile, kind;  // what the move names
    bool learnerTakes;
    const char* legalFrom;  // where the rules of chess move from; "" none
  };
  const Case cases[] = {
      // Nc3: the knight on d1 comes first and is pinned by the rook on a1.
      {"6k1/8/8/8/4N3/8/8/r2NK3 w", "Nc3", 2, 2, KnightKind, false, "e4"},
      // Without the rook both rules take the first knight.
      {"6k1/8/8/8/4N3/8/8/3NK3 w", "Nc3", 2, 2, KnightKind, true, "d1"},
      // The only knight that reaches c3 is pinned: no rule makes it.
      {"6k1/8/8/8/8/8/8/r2NK3 w", "Nc3", 2, 2, KnightKind, false, ""},
      // Rd7: the rook on d1 comes first and is pinned against the king
      // on a1 by the rook on h1; the rook on d8 may go.
      {"3R4/7k/8/8/8/8/8/K2R3r w", "Rd7", 6, 3, RookKind, false, "d8"},
      {"3R4/7k/8/8/8/8/8/K2R4 w", "Rd7", 6, 3, RookKind, true, "d1"},
      // A king move into an attacked square.
      {"6k1/8/8/8/8/8/8/r3K3 w", "Kd1", 0, 3, KingKind, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    setUpFen(c.fen);
    const std::string before = placementField();
    EXPECT_EQ(board->tryMove(8, 8, c.toRank, c.toFile, c.kind, 6),
              c.learnerTakes);
    if (c.learnerTakes) board->unmakeMove();
    ASSERT_EQ(placementField(), before);
    const bool legal = board->tryLegalMove(8, 8, c.toRank, c.toFile, c.kind, 6);
    EXPECT_EQ(legal, std::string(c.legalFrom) != "");
    if (!legal) {
      EXPECT_EQ(placementField(), before);  // a refusal changes nothing
      continue;
    }
    EXPECT_EQ(Board::history->entries[Board::history->count - 1].from,
              square(c.legalFrom));
    EXPECT_EQ(Board::squares[8 * c.toRank + c.toFile]->kind, c.kind);
  }
}

using ReplayRules = ModeRun;

// replay names the pinned piece that the learner's rule takes and the one
// that may move; --moves legal replays the game to its end.
TEST_F(ReplayRules, ReplaySaysWhichGamesTheLearnersRuleDrops) {
  writeFile("pinned.pgn", pinnedNamesakeGame);
  const RunResult learner = tool({"replay", "pinned.pgn"});
  ASSERT_EQ(learner.exitStatus, 0) << learner.errors;
  EXPECT_NE(learner.output.find(
                "stopped at token 19 'Nc3': move leaves its king attacked; by "
                "the rules of chess the knight on b1 makes it, the learner's "
                "rule takes the pinned knight on e2\n"),
            std::string::npos)
      << learner.output;
  const RunResult json = tool({"replay", "pinned.pgn", "--json"});
  const Json game = Json::parse(json.output);
  EXPECT_EQ(game["positions"].size(), 12u);
  EXPECT_EQ(game["stopped"]["reason"], "move leaves its king attacked");
  EXPECT_EQ(game["stopped"]["pinnedFrom"], "e2");
  EXPECT_EQ(game["stopped"]["legalFrom"], "b1");

  const Json legal = Json::parse(
      tool({"replay", "pinned.pgn", "--moves", "legal", "--json"}).output);
  EXPECT_TRUE(legal["stopped"].is_null());
  EXPECT_EQ(legal["positions"].size(), 103u);
  // The final position as pgn-extract -Wepd gives it.
  EXPECT_EQ(legal["positions"].back(), "2Q5/8/8/8/1R3P2/8/2k1K3/8 b");

  // A move refused for another reason names no namesake.
  writeFile("attacked.pgn",
            "[FEN \"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1\"]\n1. Bd3 0-1\n");
  const Json alone =
      Json::parse(tool({"replay", "attacked.pgn", "--json"}).output);
  EXPECT_EQ(alone["stopped"]["reason"], "move leaves its king attacked");
  EXPECT_TRUE(alone["stopped"]["legalFrom"].is_null());
}

// The learner's rule drops the whole game; --moves legal harvests it.
TEST_F(ReplayRules, LearnWithLegalMovesKeepsTheGame) {
  writeFile("pinned.pgn", pinnedNamesakeGame);
  const std::string file = (workDir / "pinned.pgn").string();
  EXPECT_EQ(samplesOf(learn("learner.dat", {}, {file})), 0u);
  const Json legal = learn("legal.dat", {"--moves", "legal"}, {file});
  EXPECT_GT(samplesOf(legal), 40u);
  EXPECT_EQ(legal["moves"], "legal");
}

// --- Mirrored samples
// ---------------------------------------------------------

// The claim mirroredWord makes: the words of the mirrored board are the
// mirrored words, piece by piece, on every position of the sample games,
// castled kings among them.
TEST(MirroredBoard, HasTheMirroredWords) {
  const std::vector<marrowdale::Position> positions = positionsOf(samplePgn);
  ASSERT_GT(positions.size(), 10000u);
  size_t changed = 0, castled = 0;
  for (const marrowdale::Position& position : positions) {
    const marrowdale::Description seen = marrowdale::describe(position);
    const marrowdale::Description image =
        marrowdale::describe(mirrored(position));
    ASSERT_EQ(image.count, seen.count);
    ASSERT_EQ(image.type, seen.type);
    bool differs = false;
    for (int i = 0; i < seen.count; ++i) {
      const uint32_t expected =
          model::mirroredWord(seen.pieces[i].kind, seen.words[i]);
      ASSERT_EQ(image.words[i], expected)
          << placementText(position) << " piece " << i;
      differs |= expected != seen.words[i];
    }
    changed += differs;
    castled += position.hasCastled(marrowdale::White) ||
               position.hasCastled(marrowdale::Black);
  }
  EXPECT_GT(changed, positions.size() / 2);
  EXPECT_GT(castled, 1000u);
}

TEST(MirroredBoard, MirroredSampleMirrorsEveryWordAndKeepsTheTarget) {
  const uint32_t aSide = model::pawnFriendTowardsA;
  const std::vector<PieceFeature> own = {
      {aSide | model::wordBit(28), PawnKind},
      {aSide | model::wordBit(17), KnightKind}};
  const std::vector<PieceFeature> opponent = {
      {model::wordBit(21) | model::wordBit(29), PawnKind}};
  const Sample sample(own, opponent, -37);
  const Sample image = mirroredSample(sample);
  EXPECT_EQ(image.target, -37);
  ASSERT_EQ(image.ownFeatures().size(), 2u);
  EXPECT_EQ(image.ownFeatures()[0].configuration,
            model::pawnFriendTowardsH | model::wordBit(28));
  EXPECT_EQ(image.ownFeatures()[1].configuration, aSide | model::wordBit(17));
  EXPECT_EQ(image.opponentFeatures()[0].configuration,
            model::wordBit(20) | model::wordBit(29));
  const Sample back = mirroredSample(image);
  EXPECT_EQ(back.ownFeatures()[0], sample.ownFeatures()[0]);
  EXPECT_EQ(back.opponentFeatures()[0], sample.opponentFeatures()[0]);
}

// The store of a mirrored harvest holds every position once and stands
// for it and its mirror image; the trees grown from it are those a store
// holding every image after its position gives (the frequency test draws
// the same positions), and they hold every pattern's mirror image, which
// the plain harvest's trees do not.
TEST(MirroredHarvest, StoresEachPositionOnceAndGrowsTreesOfImages) {
  GameStore games;
  ASSERT_TRUE(games.load(samplePgn));
  auto patternsClosed = [](const PatternTree& tree, int32_t kind) {
    std::set<uint32_t> patterns;
    for (const WeightNode& node : tree) patterns.insert(node.pattern);
    for (const uint32_t pattern : patterns)
      if (!patterns.contains(model::mirroredWord(kind, pattern))) return false;
    return true;
  };
  auto patternsOf = [](const PatternTree& tree) {
    std::vector<std::pair<uint32_t, uint32_t>> shape;
    for (const WeightNode& node : tree)
      shape.emplace_back(node.pattern, node.subtreeSize);
    return shape;
  };
  SampleStore plain[PositionTypeCount];
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirrored" : "plain");
    std::cout.setstate(std::ios::failbit);  // the learner's console lines
    Learner learner;
    learner.mirrorSamples = mirror;
    learner.processGames(games);
    std::cout.clear();
    bool everyTreeClosed = true;
    for (int32_t type = 6; type <= 13; ++type) {
      const SampleStore& store = learner.sampleStores[type];
      EXPECT_EQ(store.withMirrorImages, mirror);
      if (!mirror) {
        plain[type] = store;
        EXPECT_EQ(store.positionCount(), store.size());
      } else {
        ASSERT_EQ(store.size(), plain[type].size());
        EXPECT_EQ(store.positionCount(), 2 * plain[type].size());
        for (size_t s = 0; s < store.size(); ++s) {
          ASSERT_EQ(store[s].target, plain[type][s].target);
          ASSERT_TRUE(std::equal(store[s].ownFeatures().begin(),
                                 store[s].ownFeatures().end(),
                                 plain[type][s].ownFeatures().begin()));
        }
      }
      for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
        PatternTree tree;
        growPatternTree(tree, &store, kind, 2, TreeRules{.mirrored = mirror});
        everyTreeClosed &= patternsClosed(tree, kind);
        if (!mirror) continue;
        SampleStore withImages;
        for (const Sample& sample : store) {
          withImages.push_back(sample);
          withImages.push_back(mirroredSample(sample));
        }
        PatternTree fromImages;
        growPatternTree(fromImages, &withImages, kind, 2,
                        TreeRules{.mirrored = true});
        EXPECT_EQ(patternsOf(tree), patternsOf(fromImages))
            << "type " << type << ", kind " << kind;
      }
    }
    EXPECT_EQ(everyTreeClosed, mirror);
  }
}

// Fitting a store with mirror images ties the weight of every pattern to
// its mirror image's, to the bit, and takes the steps that a store holding
// every image after its position takes, up to the rounding of sums added
// in another order: the same report lines and weights within a
// hundred-thousandth of the largest, over the first steps of the exact
// fit and over the whole ridge fit with the material prior (on the type
// with the most samples). The exact fit's later steps magnify such
// rounding as much as putting every image before its position does, so
// the two stop at other steps.
using MirroredFit = InWorkDir;

TEST_F(MirroredFit, TiesEveryPatternToItsImageAndFitsAsTheImagesWould) {
  // The fits save their table in the working folder: the test's own.
  struct WorkingIn {
    const std::filesystem::path before = std::filesystem::current_path();
    explicit WorkingIn(const std::filesystem::path& folder) {
      std::filesystem::current_path(folder);
    }
    ~WorkingIn() { std::filesystem::current_path(before); }
  } workingIn(workDir);
  GameStore games;
  ASSERT_TRUE(games.load(samplePgn));
  std::cout.setstate(std::ios::failbit);
  Learner learner;
  learner.mirrorSamples = true;
  learner.materialRoots = true;
  learner.processGames(games);
  std::cout.clear();
  const int32_t type = 13;
  SampleStore& store = learner.sampleStores[type];
  ASSERT_GT(store.size(), 1000u);
  SampleStore withImages;
  for (const Sample& sample : store) {
    withImages.push_back(sample);
    withImages.push_back(mirroredSample(sample));
  }
  learner.currentStore = &store;
  learner.model.classifyPosition(type, true);
  testing::internal::CaptureStdout();
  learner.buildPatternTrees(2);
  testing::internal::GetCapturedStdout();
  Evaluator& model = learner.model;
  const std::vector<uint32_t> images = model.nodeImages();
  auto weightsOf = [&] {
    std::vector<float> weights;
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      for (const WeightNode& node : model.currentRow[kind])
        weights.push_back(node.weight);
    return weights;
  };
  for (const bool ridge : {false, true}) {
    SCOPED_TRACE(ridge ? "ridge fit, material prior" : "exact fit");
    std::vector<float> weights[2];
    std::string lines[2];
    int32_t steps[2] = {};
    for (const bool tied : {true, false}) {
      const SampleStore& fitted = tied ? store : withImages;
      learner.currentStore = const_cast<SampleStore*>(&fitted);
      model.classifyPosition(type, true);
      testing::internal::CaptureStdout();
      TypeFit fit;
      if (ridge) {
        fitCurrentTypeRidge(learner, FitSettings{FitMethod::ridge, true}, fit);
        steps[tied] = fit.steps;
      } else {
        model.resetWeights();
        model.prepareWalks(fitted);
        steps[tied] =
            model.fit(fitted, exactFit, [](int32_t step) { return step < 6; });
        model.fitStep(fitted, true);
      }
      lines[tied] = testing::internal::GetCapturedStdout();
      weights[tied] = weightsOf();
      model.releaseWalks();
    }
    EXPECT_EQ(steps[true], steps[false]);
    EXPECT_EQ(lines[true], lines[false]);
    float largest = 0.0f;
    size_t differ = 0, paired = 0;
    for (size_t i = 0; i < images.size(); ++i) {
      largest = std::max(largest, std::fabs(weights[false][i]));
      ASSERT_EQ(weights[true][i], weights[true][images[i]]) << "node " << i;
      paired += images[i] != i;
      differ += weights[false][i] != weights[false][images[i]];
    }
    EXPECT_GT(paired, 10u);
    EXPECT_GT(largest, 1.0f);
    float apart = 0.0f;
    for (size_t i = 0; i < images.size(); ++i)
      apart = std::max(apart, std::fabs(weights[true][i] - weights[false][i]));
    EXPECT_LE(apart, 1e-6 * largest);
    EXPECT_GT(differ, 0u);
    std::cout << (ridge ? "ridge" : "exact") << ": " << paired
              << " nodes with an image of their own; the store of images "
                 "leaves "
              << differ << " of them apart from their image; weights at most "
              << apart << " apart, the largest " << largest << "\n";
  }
}

using MirroredTable = ModeRun;

// A table learned from mirrored samples gives a position and its mirror
// image one value (to the rounding of their sums in another order); the
// plain table does not.
TEST_F(MirroredTable, GivesAPositionAndItsMirrorImageOneValue) {
  learn("plain.dat", {"--fit", "ridge", "--prior", "material"}, {goldenPgn});
  learn("mirror.dat", {"--fit", "ridge", "--prior", "material", "--mirror"},
        {goldenPgn});
  const std::vector<marrowdale::Position> positions = positionsOf(goldenPgn);
  for (const char* file : {"plain.dat", "mirror.dat"}) {
    SCOPED_TRACE(file);
    const marrowdale::Weights table = weights(file);
    size_t trained = 0, alike = 0;
    for (const marrowdale::Position& position : positions) {
      if (marrowdale::positionType(position) < 6) continue;
      ++trained;
      const double v = marrowdale::evaluate(table, position);
      const double image = marrowdale::evaluate(table, mirrored(position));
      alike += std::fabs(v - image) < 1e-3;
    }
    ASSERT_GT(trained, 1000u);
    const double share = static_cast<double>(alike) / trained;
    std::cout << file << ": " << alike << " of " << trained
              << " positions of types 6 to 13 alike mirrored\n";
    if (std::string(file) == "mirror.dat")
      EXPECT_GE(share, 0.99);
    else
      EXPECT_LT(share, 0.9);
  }
}

// --- The material table
// ---------------------------------------------------------

TEST(MaterialTable, PawnUnitIsTheTargetsSlopeOnTheMaterialLead) {
  auto side = [](std::initializer_list<int> kinds) {
    std::vector<PieceFeature> pieces = {{model::wordBit(17), KingKind}};
    for (const int kind : kinds)
      pieces.push_back({model::wordBit(17), static_cast<uint8_t>(kind)});
    return pieces;
  };
  struct Case {
    SampleStore samples;
    double unit;
  };
  const Case cases[] = {
      {{}, 0.0},
      // Even material says nothing of a pawn's worth.
      {{Sample(side({RookKind}), side({RookKind}), 50)}, 0.0},
      // A rook against a knight is 2 pawns; a queen against nothing 9.
      {{Sample(side({RookKind}), side({KnightKind}), 30),
        Sample(side({}), side({QueenKind}), -135)},
       (2.0 * 30 + 9.0 * 135) / (2.0 * 2.0 + 9.0 * 9.0)},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(pawnUnit(c.samples), c.unit);
  }
  EXPECT_DOUBLE_EQ(materialLead(cases[2].samples[1]), -9.0);
}

// The material value goes to the roots of the bits that every piece of a
// kind has one of (a pawn's file, another piece's region), nowhere else.
TEST(MaterialTable, PutsTheValueOnTheRootsEveryPieceHasOneOf) {
  auto node = [](std::initializer_list<int> bits) {
    WeightNode made;
    for (const int bit : bits) made.pattern |= model::wordBit(bit);
    return made;
  };
  WeightRow row;
  row[PawnKind] = {node({22}), node({28}), node({28, 30}), node({31})};
  row[KnightKind] = {node({17}), node({18}), node({18, 26}), node({26})};
  row[QueenKind] = {node({19})};
  row[KingKind] = {node({17}), node({28})};
  const std::vector<double> weights = materialTable(row, 2.5);
  const std::vector<double> expected = {0,    2.5, 0, 2.5,  // pawn
                                        7.5,  7.5, 0, 0,    // knight
                                        22.5,               // queen
                                        0,    0};           // king
  EXPECT_EQ(weights, expected);
}

// Trees grown for the material table have a root for every piece of a
// kind with a value, whatever the samples show; trees grown from the
// frequent patterns alone lack some.
TEST(MaterialTable, TreesKeepARootForEveryPiece) {
  GameStore games;
  ASSERT_TRUE(games.load(samplePgn));
  std::cout.setstate(std::ios::failbit);  // the learner's console lines
  Learner learner;
  learner.processGames(games);
  std::cout.clear();
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "material roots" : "frequent patterns");
    size_t missing = 0, impossible = 0;
    for (int32_t type = 6; type <= 13; ++type)
      for (int32_t kind = PawnKind; kind < KingKind; ++kind) {
        PatternTree tree;
        growPatternTree(tree, &learner.sampleStores[type], kind, 2,
                        TreeRules{.materialRoots = kept});
        uint32_t roots = 0;
        const uint32_t needed = model::oneOfEveryPiece(kind);
        for (const WeightNode& node : tree) {
          if (std::has_single_bit(node.pattern)) roots |= node.pattern;
          // No piece has two of these bits: such a node never matches.
          if (std::popcount(node.pattern & needed) > 1) ++impossible;
        }
        missing += std::popcount(needed & ~roots);
      }
    if (kept)
      EXPECT_EQ(missing, 0u);
    else
      EXPECT_GT(missing, 0u);
    EXPECT_EQ(impossible, 0u);
  }
}

using MaterialPrior = ModeRun;

// Under a penalty that outweighs the samples, the ridge fit keeps the
// weights it starts from: the material table with the prior, zero without.
TEST_F(MaterialPrior, RidgeFitPullsTowardsTheMaterialTable) {
  const Json run =
      learn("prior.dat",
            {"--fit", "ridge", "--penalty", "100000", "--prior", "material"},
            {goldenPgn});
  const Json zero =
      learn("zero.dat", {"--fit", "ridge", "--penalty", "100000"}, {goldenPgn});
  const marrowdale::Weights prior = weights("prior.dat");
  const marrowdale::Weights plain = weights("zero.dat");
  // A knight more in the opening: what the table says it is worth.
  const auto up = marrowdale::Position::fromFen(
                      "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w")
                      .value();
  const auto even = marrowdale::Position::fromFen(
                        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w")
                        .value();
  const double unit = run["types"][13 - 6]["pawnUnit"].get<double>();
  EXPECT_GT(unit, 0.0);
  const double knight =
      marrowdale::evaluate(prior, up) - marrowdale::evaluate(prior, even);
  EXPECT_NEAR(knight, 3.0 * unit, 0.1 * unit);
  EXPECT_NEAR(marrowdale::evaluate(plain, up), 0.0, 0.1 * unit);
  EXPECT_FALSE(zero["types"][0].contains("pawnUnit"));
}

// --- Every mode, every thread count
// -------------------------------------------

using EveryMode = ModeRun;

// The same inputs give the same weight file, to the byte, at any thread
// count, in every mode (on the golden games, as the exactness gate's
// quick check learns from them).
TEST_F(EveryMode, GivesTheSameBytesOnEveryThreadCount) {
  const std::vector<std::vector<std::string>> modes = {
      {"--fit", "ridge", "--prior", "material", "--mirror", "--moves", "legal"},
      {"--hold-out", "3", "--fit", "validated", "--prior", "material",
       "--mirror"},
      {"--fit", "ridge", "--penalty", "0.5"},
  };
  for (size_t m = 0; m < modes.size(); ++m) {
    SCOPED_TRACE(testing::PrintToString(modes[m]));
    std::string first;
    for (const char* threads : {"1", "3"}) {
      const std::string out =
          "mode" + std::to_string(m) + "-" + threads + ".dat";
      std::vector<std::string> options = modes[m];
      options.insert(options.end(), {"--threads", threads});
      learn(out, options, {goldenPgn});
      const std::string bytes = fileText(workDir / out);
      ASSERT_GT(bytes.size(), 50000u);
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << out << " differs from one thread's";
    }
  }
}
