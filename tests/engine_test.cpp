// The evaluator library for engines against the learner's own board,
// loader and tree walk: positions from FEN text and piece lists, their
// types and words, weight tables from files and arrays, and V with and
// without the sum cache, on one thread and on several.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board/Piece.h"
#include "eval/TreeWalk.h"
#include "learn/BoardPosition.h"
#include "marrowdale/Evaluation.h"
#include "marrowdale/GamePosition.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"
#include "tests/WeightNodes.h"
#include "tests/WorkedTypes.h"
#include "tests/WorkedWords.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"
#include "tool/WeightFile.h"

using marrowdale::Colour;
using marrowdale::Description;
using marrowdale::Kind;
using marrowdale::Position;
using marrowdale::Weights;

static const std::string sourceDir = MARROWDALE_SOURCE_DIR;
static const std::string learnedTable =
    sourceDir + "/tests/golden/learn_run.dat";
static const std::string goldenGames =
    sourceDir + "/tests/golden/learn_run.pgn";

static std::string bitNumbers(uint32_t word) {
  std::string text;
  for (int32_t n = 0; n < 32; ++n)
    if (word & (uint32_t{1} << n)) text += std::to_string(n) + " ";
  return text.empty() ? "none" : text;
}

static Position fenOrFail(const std::string& fen) {
  std::string why;
  const std::optional<Position> position = Position::fromFen(fen, &why);
  EXPECT_TRUE(position.has_value()) << fen << ": " << why;
  return position.value_or(*Position::fromFen("4k3/8/8/8/8/8/8/4K3 w"));
}

static Weights learnedWeights() {
  std::string why;
  std::optional<Weights> weights = Weights::fromFile(learnedTable, &why);
  EXPECT_TRUE(weights.has_value()) << why;
  return std::move(weights).value();
}

// The learner's board, one position at a time, for the whole run.
static Evaluator& board() {
  static BoardSession session;
  return session.model();
}

class EngineTest : public testing::Test {
 protected:
  // The board's description of a position: its type and, the side to
  // move first and each side from its king round its list, every piece
  // with the word computeConfigurationWords gives it.
  static Description boardDescription() {
    Description description;
    description.type = board().classifyPosition(-1, false);
    board().computeConfigurationWords();
    for (int32_t colour : {int32_t{Board::sideToMove}, 1 - Board::sideToMove}) {
      forEachPiece(colour, [&](const Piece& piece) {
        description.pieces[description.count] = {
            static_cast<Kind>(piece.kind), static_cast<Colour>(piece.colour),
            static_cast<uint8_t>(piece.square)};
        description.words[description.count++] = piece.configurationWord;
      });
      if (colour == Board::sideToMove) description.ownCount = description.count;
    }
    return description;
  }

  static void placeOnBoard(const std::string& fen) {
    GameRecord record;
    ASSERT_TRUE(record.parseFen("FEN \"" + fen + "\"")) << fen;
    board().setUp(record.startSquares, record.sideToMove);
  }

  static void setBoardCastled(int32_t colour, bool castled) {
    static_cast<King*>(Board::kingOf[colour])->castled = castled;
  }

  static void expectSameDescription(const Description& board,
                                    const Description& library) {
    EXPECT_EQ(library.type, board.type);
    EXPECT_EQ(library.ownCount, board.ownCount);
    ASSERT_EQ(library.count, board.count);
    for (int i = 0; i < board.count; ++i) {
      SCOPED_TRACE("piece " + std::to_string(i) + " on " +
                   squareName(board.pieces[i].square));
      EXPECT_EQ(library.pieces[i], board.pieces[i]);
      EXPECT_EQ(bitNumbers(library.words[i]), bitNumbers(board.words[i]));
    }
  }
};

// --- Words and types ---------------------------------------------------------

// The worked positions of the word's definition, bit for bit. Those that
// leave the side not to move in check show a mark on a king; the library
// refuses them as positions no game reaches.
TEST_F(EngineTest, WorkedPositionsHaveTheirBits) {
  size_t checked = 0, refused = 0;
  for (const WordCase& c : wordCases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.fen + " " + c.square);
    std::string why;
    const std::optional<Position> position = Position::fromFen(c.fen, &why);
    if (!position) {
      EXPECT_EQ(why, "the side not to move is in check");
      ++refused;
      continue;
    }
    const Description description = marrowdale::describe(*position);
    const int32_t square = 8 * (c.square[1] - '1') + (c.square[0] - 'a');
    int found = 0;
    for (int i = 0; i < description.count; ++i)
      if (description.pieces[i].square == square) {
        EXPECT_EQ(bitNumbers(description.words[i]), bitNumbers(wordOf(c.bits)));
        ++found;
      }
    EXPECT_EQ(found, 1);
    ++checked;
  }
  EXPECT_LE(refused, 4u);
  EXPECT_GE(checked, std::size(wordCases) - 4);
}

TEST_F(EngineTest, TypesFollowTheMaterial) {
  for (const TypeCase& c : typeCases) {
    SCOPED_TRACE(std::string(c.material) + ": " + c.fen);
    const Position position = fenOrFail(c.fen);
    EXPECT_EQ(marrowdale::positionType(position), c.type);
    EXPECT_EQ(marrowdale::describe(position).type, c.type);
  }
}

// Positions of many shapes, each with either side to move and every
// castled state, described by the board and by the library: the same
// pieces in the same order, the same words and the same type.
TEST_F(EngineTest, FenPositionsAreDescribedAsTheBoardDescribesThem) {
  std::vector<std::string> placements;
  for (const WordCase& c : wordCases) placements.push_back(c.fen);
  for (const TypeCase& c : typeCases) placements.push_back(c.fen);
  placements.insert(
      placements.end(),
      {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w",
       "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 b",
       "6k1/5pp1/7p/8/3Q4/6P1/5P1P/q5K1 w", "8/5pk1/6p1/R7/5P2/6P1/r6P/6K1 b",
       "2r3k1/1q3ppp/p3p3/1p6/3P4/P4N2/1P3PPP/2RQ2K1 w",
       "6rk/6pp/8/8/8/QQQQQ3/QQQQQ3/QQQQQK2 w",
       "k7/2PPPPPP/8/8/8/8/pppppp2/7K w", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w",
       "7k/8/8/8/8/8/8/K7 b", "1k6/1p6/8/8/8/8/6P1/6K1 b",
       "8/8/4k3/8/2P1p3/4K3/8/8 w"});
  int32_t compared = 0;
  for (std::string placement : placements) {
    placement = placement.substr(0, placement.find(' '));
    for (const char* side : {" w", " b"})
      for (int castled = 0; castled < 4; ++castled) {
        const std::string fen = placement + side;
        std::string why;
        std::optional<Position> position = Position::fromFen(fen, &why);
        placeOnBoard(fen);
        const bool legal =
            !board().isAttacked(Board::kingOf[1 - Board::sideToMove]);
        EXPECT_EQ(position.has_value(), legal) << fen << ": " << why;
        if (!position) continue;
        SCOPED_TRACE(fen + " castled " + std::to_string(castled));
        for (int32_t colour : {Black, White}) {
          const bool hasCastled = (castled >> colour) & 1;
          setBoardCastled(colour, hasCastled);
          position->setCastled(static_cast<Colour>(colour), hasCastled);
        }
        expectSameDescription(boardDescription(),
                              marrowdale::describe(*position));
        ++compared;
      }
  }
  EXPECT_GT(compared, 300);
}

// Every position of the golden games, as the replay reaches it: captured
// and promoted pieces and castled kings included, the board's lists in
// whatever order the moves left them.
TEST_F(EngineTest, GamePositionsAreDescribedAsTheBoardDescribesThem) {
  GameStore store;
  ASSERT_TRUE(store.load(goldenGames));
  int32_t positions = 0, castled = 0;
  for (int32_t i = 0; GameRecord* game = store.gameAt(i); ++i) {
    board().setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    do {
      SCOPED_TRACE("game " + std::to_string(i) + " ply " +
                   std::to_string(Board::history->count));
      const Position position = boardPosition().value();
      expectSameDescription(boardDescription(), marrowdale::describe(position));
      castled += position.hasCastled(marrowdale::White) +
                 position.hasCastled(marrowdale::Black);
      ++positions;
      if (testing::Test::HasFailure()) return;
    } while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        board().tryMove(fromRank, fromFile, toRank, toFile, kind, promotion));
  }
  EXPECT_GT(positions, 500);
  EXPECT_GT(castled, 50);
}

// --- Positions ---------------------------------------------------------------

TEST_F(EngineTest, FenOrdersEachSideAsTheBoardListsASetUp) {
  // The board's list after a set-up: the king, then pawns, rooks,
  // bishops, knights and queens, each from rank 1 up and file h to a.
  const Position position =
      fenOrFail("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  std::string order;
  for (const marrowdale::Piece& piece : position.pieces(marrowdale::White))
    order += squareName(piece.square) + " ";
  EXPECT_EQ(order, "e1 h2 g2 f2 e2 d2 c2 b2 a2 h1 a1 f1 c1 g1 b1 d1 ");
  order.clear();
  for (const marrowdale::Piece& piece : position.pieces(marrowdale::Black))
    order += squareName(piece.square) + " ";
  EXPECT_EQ(order, "e8 h7 g7 f7 e7 d7 c7 b7 a7 h8 a8 f8 c8 g8 b8 d8 ");
}

TEST_F(EngineTest, FenFieldsAfterTheSideToMoveChangeNothing) {
  const std::string placement =
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R";
  const Description plain = marrowdale::describe(fenOrFail(placement + " w"));
  for (const std::string rest :
       {" w KQkq - 4 4", " w KQkq -", "\tw\t-\t-", " w - - bm O-O; id \"x\";",
        "  w  ", " w KQkq e3 0 1"}) {
    SCOPED_TRACE(rest);
    const Description other = marrowdale::describe(fenOrFail(placement + rest));
    EXPECT_EQ(other.words, plain.words);
    EXPECT_EQ(other.pieces, plain.pieces);
  }
}

TEST_F(EngineTest, FensNoGameReachesAreRefusedWithTheirReason) {
  struct Case {
    const char* fen;
    const char* reason;
  };
  const Case cases[] = {
      {"", "the placement has fewer than 8 ranks"},
      {"4k3/8/8/8/8/8/8/4K3", "no side to move"},
      {"4k3/8/8/8/8/8/8/4K3 x", "the side to move is not w or b"},
      {"4k3/8/8/8/8/8/8/4K3 white", "the side to move is not w or b"},
      {"4k3/8/8/9/8/8/8/4K3 w",
       "rank 5 holds '9', no piece letter or digit 1 to 8"},
      {"4k3/8/8/8/8/8/8/4K3/8 w", "the placement has more than 8 ranks"},
      {"4k3/8/8/8/8/8/4K3 w", "the placement has fewer than 8 ranks"},
      {"4k3/8/8/8/8/8/8/4K4 w", "rank 1 has more than 8 squares"},
      {"4k3/8/8/7/8/8/8/4K3 w", "rank 5 has 7 squares, not 8"},
      {"4k3/8/8/8/8/8/8/8 w", "it needs exactly one king of each colour"},
      {"4k3/8/8/8/8/8/8/3KK3 w", "it needs exactly one king of each colour"},
      {"P3k3/8/8/8/8/8/8/4K3 w", "a pawn on the first or last rank"},
      {"4k3/8/8/8/8/8/8/p3K3 b", "a pawn on the first or last rank"},
      {"4k3/8/8/8/8/NNNNNNNN/NNNNNNNN/4K3 w",
       "more than 16 pieces of one colour"},
      {"k6R/8/8/8/8/8/8/K7 w", "the side not to move is in check"},
      {"8/8/8/3kK3/8/8/8/8 b", "the side not to move is in check"},
      {"4k3/3P4/8/8/8/8/8/4K3 w", "the side not to move is in check"},
      {"4k3/8/8/8/8/8/8/1B2K3 w", nullptr},  // the bishop's line is open
      {"4k3/8/8/8/Q7/8/8/4K3 w", "the side not to move is in check"},
      {"4k3/8/2N5/8/Q7/8/8/4K3 w", nullptr},  // the knight stands between
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    std::string why;
    const std::optional<Position> position = Position::fromFen(c.fen, &why);
    if (c.reason == nullptr)
      EXPECT_TRUE(position.has_value()) << why;
    else
      EXPECT_EQ(why, c.reason);
  }
}

TEST_F(EngineTest, PieceListsKeepTheirOrderWithTheKingFirst) {
  using marrowdale::Piece;
  const Piece list[] = {{marrowdale::Rook, marrowdale::White, 0},
                        {marrowdale::Pawn, marrowdale::Black, 52},
                        {marrowdale::King, marrowdale::White, 6},
                        {marrowdale::Knight, marrowdale::White, 21},
                        {marrowdale::King, marrowdale::Black, 60}};
  std::string why;
  const std::optional<Position> position =
      Position::fromPieces(list, marrowdale::Black, &why);
  ASSERT_TRUE(position.has_value()) << why;
  EXPECT_EQ(position->sideToMove(), marrowdale::Black);
  const std::vector<Piece> white(position->pieces(marrowdale::White).begin(),
                                 position->pieces(marrowdale::White).end());
  EXPECT_EQ(white, (std::vector<Piece>{list[2], list[0], list[3]}));
  const Description description = marrowdale::describe(*position);
  EXPECT_EQ(description.ownCount, 2);
  EXPECT_EQ(description.pieces[0], list[4]);
  EXPECT_EQ(description.pieces[1], list[1]);
  EXPECT_EQ(description.pieces[2], list[2]);

  struct Case {
    std::vector<Piece> pieces;
    const char* reason;
  };
  const Piece whiteKing = {marrowdale::King, marrowdale::White, 4};
  const Piece blackKing = {marrowdale::King, marrowdale::Black, 60};
  const Case cases[] = {
      {{whiteKing}, "it needs exactly one king of each colour"},
      {{whiteKing, blackKing, {marrowdale::King, marrowdale::Black, 62}},
       "it needs exactly one king of each colour"},
      {{whiteKing, blackKing, {marrowdale::Rook, marrowdale::White, 4}},
       "two pieces on one square"},
      {{whiteKing, blackKing, {marrowdale::Rook, marrowdale::White, 64}},
       "a piece off the board"},
      {{whiteKing, blackKing, {Kind(6), marrowdale::White, 10}},
       "a piece of no kind"},
      {{whiteKing, blackKing, {marrowdale::Pawn, Colour(2), 10}},
       "a piece of no colour"},
      {{whiteKing, blackKing, {marrowdale::Pawn, marrowdale::White, 60 - 3}},
       "a pawn on the first or last rank"},
      {{whiteKing, blackKing, {marrowdale::Queen, marrowdale::White, 36}},
       "the side not to move is in check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_FALSE(Position::fromPieces(c.pieces, marrowdale::White, &why));
    EXPECT_EQ(why, c.reason);
  }
  std::vector<Piece> crowd = {whiteKing, blackKing};
  for (uint8_t square = 8; square < 24; ++square)
    crowd.push_back({marrowdale::Pawn, marrowdale::White, square});
  EXPECT_FALSE(Position::fromPieces(crowd, marrowdale::Black, &why));
  EXPECT_EQ(why, "more than 16 pieces of one colour");
  crowd.pop_back();
  EXPECT_TRUE(Position::fromPieces(crowd, marrowdale::Black, &why)) << why;
}

// --- Weights -----------------------------------------------------------------

// The weight file images the tool's subcommands take, and some they
// refuse: the library takes exactly the same ones, with the same nodes.
TEST_F(EngineTest, WeightFilesReadAsTheToolReadsThem) {
  std::ifstream in(learnedTable, std::ios::binary);
  const std::string learned{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(learned.size(), 100000u);
  auto replaced = [](std::string bytes, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<char>(word >> (8 * i));
    return bytes;
  };
  // The first node of the learned file: after the version, the pawn's
  // kind item and its type items 0 to 5 (empty trees), the item of type 6.
  const size_t firstNode = 4 + 12 + 7 * 12;
  std::vector<std::pair<std::string, std::string>> images = {
      {"learned", learned},
      {"cut inside an item", learned.substr(0, 1000)},
      {"no end item", learned.substr(0, learned.size() - 8)},
      {"bytes after the end", learned + "x"},
      {"unknown command", replaced(learned, learned.size() - 4, 7)},
      {"kind 9", replaced(learned, 12, 9)},
      {"type 14", replaced(learned, 24, 14)},
      {"version 2", replaced(learned, 0, 2)},
      {"subtree 0", replaced(learned, firstNode + 12, 0)},
      {"subtree past its tree", replaced(learned, firstNode + 12, 100000)},
      {"empty", ""},
  };
  const std::string scratch =
      (std::filesystem::temp_directory_path() / "engine-test-weights.dat")
          .string();
  for (const auto& [what, bytes] : images) {
    SCOPED_TRACE(what);
    std::ofstream(scratch, std::ios::binary) << bytes;
    WeightTable table;
    bool toolTakes = true;
    try {
      loadWholeWeightFile(scratch, table);
    } catch (const ToolError&) {
      toolTakes = false;
    }
    std::string why;
    const std::optional<Weights> weights = Weights::fromBytes(bytes, &why);
    EXPECT_EQ(weights.has_value(), toolTakes) << why;
    if (!weights) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(weights->nodeCount(), table.nodeCount());
    for (int32_t type = 0; type < PositionTypeCount; ++type)
      for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
        const auto tree = weights->tree(type, Kind(kind));
        const PatternTree& expected = table.trees[type][kind];
        ASSERT_EQ(tree.size(), expected.size());
        for (size_t i = 0; i < tree.size(); ++i) {
          EXPECT_EQ(tree[i].pattern, expected[i].pattern);
          EXPECT_EQ(tree[i].childBits, expected[i].childBits);
          EXPECT_EQ(std::bit_cast<uint32_t>(tree[i].weight),
                    std::bit_cast<uint32_t>(expected[i].weight));
          EXPECT_EQ(tree[i].subtreeSize, expected[i].subtreeSize);
        }
      }
  }
  std::filesystem::remove(scratch);
  std::string why;
  EXPECT_FALSE(Weights::fromFile(sourceDir + "/no/such.dat", &why));
  EXPECT_NE(why.find("no/such.dat"), std::string::npos);
}

// fromFile on a thread of its own, so that a reading that waits on a FIFO
// for a writer fails the test instead of hanging it: after ten seconds the
// FIFO is opened for writing and closed, which ends the wait.
static std::optional<Weights> fromFileWithin(const std::string& path,
                                             std::string& why, bool& waited) {
  std::promise<std::optional<Weights>> promise;
  std::future<std::optional<Weights>> result = promise.get_future();
  std::thread reader([&] { promise.set_value(Weights::fromFile(path, &why)); });
  waited =
      result.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  if (waited) {
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
  }
  reader.join();
  return result.get();
}

// What an engine's user may name as its weight file: only a regular file
// of at most largestFile bytes is read, and anything else is refused at
// once and unread, by what stands under the name once it is open (a link
// is followed to it). A FIFO would wait for a writer forever; a sparse
// file past the bound would be read whole, 256 MiB of zeros.
TEST_F(EngineTest, WeightFilesThatAreNoPlainFileAreRefusedUnread) {
  char pattern[] = "/tmp/marrowdale-engine-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  std::ifstream in(learnedTable, std::ios::binary);
  const std::string learned{std::istreambuf_iterator<char>(in), {}};
  struct Case {
    const char* what;
    std::function<bool(const std::filesystem::path&)> make;
    std::string refusal;  // after the path; empty for a table read
  };
  const std::string notRegular = ": not a regular file";
  const std::vector<Case> cases = {
      {"a good file",
       [&](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary) << learned;
         return true;
       },
       ""},
      {"a FIFO",
       [](const std::filesystem::path& path) {
         return mkfifo(path.c_str(), 0600) == 0;
       },
       notRegular},
      {"a symbolic link to a FIFO",
       [&](const std::filesystem::path& path) {
         std::filesystem::create_symlink(folder / "a FIFO", path);
         return true;
       },
       notRegular},
      {"a folder",
       [](const std::filesystem::path& path) {
         return std::filesystem::create_directory(path);
       },
       notRegular},
      {"a sparse file one byte past the bound",
       [&](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary) << learned;
         std::filesystem::resize_file(path, Weights::largestFile + 1);
         return true;
       },
       ": larger than 268435456 bytes, more than any weight file"},
      {"no file", [](const std::filesystem::path&) { return true; },
       ": cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (folder / c.what).string();
    ASSERT_TRUE(c.make(path));
    std::string why;
    bool waited = false;
    const std::optional<Weights> weights = fromFileWithin(path, why, waited);
    EXPECT_FALSE(waited) << "fromFile waited for a writer";
    if (c.refusal.empty()) {
      ASSERT_TRUE(weights.has_value()) << why;
      EXPECT_EQ(weights->nodeCount(), Weights::fromBytes(learned)->nodeCount());
      continue;
    }
    EXPECT_FALSE(weights.has_value());
    EXPECT_EQ(why, path + c.refusal);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(EngineTest, ArraysMakeTheTableOfTheirFile) {
  WeightTable table;
  loadWholeWeightFile(learnedTable, table);
  const TableArrays arrays = tableArrays(table);
  std::string why;
  const std::optional<Weights> fromArrays =
      Weights::fromArrays(arrays.nodeWords, arrays.treeSizes, &why);
  ASSERT_TRUE(fromArrays.has_value()) << why;
  const Weights fromFile = learnedWeights();
  ASSERT_EQ(fromArrays->nodeCount(), fromFile.nodeCount());
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const auto a = fromArrays->tree(type, Kind(kind));
      const auto b = fromFile.tree(type, Kind(kind));
      ASSERT_EQ(a.size(), b.size());
      using NodeWords = std::array<uint32_t, 4>;
      for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::bit_cast<NodeWords>(a[i]),
                  std::bit_cast<NodeWords>(b[i]));
    }

  // Arrays that describe no table.
  auto withWord = [&](size_t at, uint32_t word) {
    std::vector<uint32_t> words = arrays.nodeWords;
    words[at] = word;
    return words;
  };
  const std::vector<uint32_t> shortWords(arrays.nodeWords.begin(),
                                         arrays.nodeWords.end() - 1);
  EXPECT_FALSE(Weights::fromArrays(shortWords, arrays.treeSizes, &why));
  EXPECT_EQ(why, "the node words end before the tree sizes do");
  EXPECT_FALSE(Weights::fromArrays(withWord(3, 0), arrays.treeSizes, &why));
  EXPECT_EQ(why, "node with subtree size 0 at node 0");
  EXPECT_FALSE(Weights::fromArrays(withWord(0, 0), arrays.treeSizes, &why));
  EXPECT_EQ(why, "node with pattern 0 at node 0");
  EXPECT_FALSE(
      Weights::fromArrays(withWord(3, 1u << 30), arrays.treeSizes, &why));
  EXPECT_NE(why.find("reaching past the end of its tree at node 0"),
            std::string::npos);
  const uint32_t none[PositionTypeCount][PieceKindCount] = {};
  const std::optional<Weights> empty = Weights::fromArrays({}, none, &why);
  ASSERT_TRUE(empty.has_value()) << why;
  EXPECT_EQ(empty->nodeCount(), 0u);
}

// Trees of the learner's shape and of other shapes a weight file may
// hold: every word's sum is the one the learner's walk over the array
// gives, to the bit, whatever way the library takes to it.
TEST_F(EngineTest, TreeSumsAreTheWalksOfEveryShapeOfTree) {
  const uint32_t a = 1u << 3, b = 1u << 9, c = 1u << 17, d = 1u << 30;
  const auto node = nodeOf;
  struct Shape {
    const char* what;
    std::vector<WeightNode> nodes;
  };
  const std::vector<Shape> shapes = {
      {"the learner's shape",
       {node(a, b | c, 0.5f, 4), node(a | b, c, 1e-7f, 2),
        node(a | b | c, 0, 3.25f, 1), node(a | c, 0, -2.0f, 1),
        node(b, d, 1e8f, 2), node(b | d, 0, -1e8f, 1), node(d, 0, 0.1f, 1)}},
      {"a root of two bits",
       {node(a | b, c, 1.5f, 2), node(a | b | c, 0, 2.5f, 1),
        node(c, 0, 0.3f, 1)}},
      {"roots in descending order",
       {node(c, 0, 1.0f, 1), node(a, 0, 1e-9f, 1)}},
      {"children in descending order",
       {node(a, b | c, 1.0f, 3), node(a | c, 0, 2.0f, 1),
        node(a | b, 0, 3.0f, 1)}},
      {"child bits that miss a child",
       {node(a, b, 1.0f, 3), node(a | b, 0, 2.0f, 1), node(a | c, 0, 4.0f, 1)}},
      {"child bits beyond the children",
       {node(a, b | d, 1.0f, 2), node(a | b, 0, 2.0f, 1)}},
      {"a child that drops its parent's bit",
       {node(a, b, 1.0f, 2), node(b, 0, 8.0f, 1)}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    WeightTable table;
    table.trees[9][KnightKind] = shape.nodes;
    const Weights weights = libraryWeights(table).value();
    for (uint32_t bits = 0; bits < 16; ++bits) {
      const uint32_t word = (bits & 1 ? a : 0) | (bits & 2 ? b : 0) |
                            (bits & 4 ? c : 0) | (bits & 8 ? d : 0) | 1u << 12;
      const double expected = treeSum(table.trees[9][KnightKind], word);
      EXPECT_EQ(
          std::bit_cast<uint64_t>(weights.treeSum(9, marrowdale::Knight, word)),
          std::bit_cast<uint64_t>(expected))
          << "word " << bitNumbers(word);
    }
  }
}

// --- Values ------------------------------------------------------------------

// Every position of the golden games, as the library takes it from the
// board.
static std::vector<Position> goldenPositions() {
  GameStore store;
  EXPECT_TRUE(store.load(goldenGames));
  std::vector<Position> positions;
  for (int32_t i = 0; GameRecord* game = store.gameAt(i); ++i) {
    board().setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    do positions.push_back(boardPosition().value());
    while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        board().tryMove(fromRank, fromFile, toRank, toFile, kind, promotion));
  }
  return positions;
}

// V is the side to move's tree sums minus the other side's, in the order
// of the description, each sum walked by the learner's own tree walk.
TEST_F(EngineTest, ValueAddsTheLearnersTreeSumsInOrder) {
  const Weights weights = learnedWeights();
  WeightTable table;
  loadWholeWeightFile(learnedTable, table);
  int32_t nonZero = 0;
  for (const Position& position : goldenPositions()) {
    const Description description = marrowdale::describe(position);
    double expected = 0.0;
    for (int i = 0; i < description.count; ++i) {
      const double sum =
          treeSum(table.trees[description.type][description.pieces[i].kind],
                  description.words[i]);
      expected += i < description.ownCount ? sum : -sum;
    }
    const double value = marrowdale::evaluate(weights, position);
    const marrowdale::Evaluation evaluation =
        marrowdale::explain(weights, position);
    ASSERT_EQ(std::bit_cast<uint64_t>(value),
              std::bit_cast<uint64_t>(expected));
    ASSERT_EQ(std::bit_cast<uint64_t>(evaluation.value),
              std::bit_cast<uint64_t>(expected));
    double shares = 0.0, own = 0.0, opponent = 0.0;
    for (int i = 0; i < evaluation.count; ++i) {
      shares += evaluation.share(i);
      (i < evaluation.ownCount ? own : opponent) += evaluation.sums[i];
    }
    EXPECT_EQ(shares, expected);
    EXPECT_EQ(evaluation.ownSum, own);
    EXPECT_EQ(evaluation.opponentSum, opponent);
    EXPECT_EQ(evaluation.words, description.words);
    nonZero += value != 0.0;
  }
  EXPECT_GT(nonZero, 500);
}

// A small cache evicts words all the time; every value stays the one
// without a cache, to the bit, and a cache used with another table
// starts afresh.
TEST_F(EngineTest, CachedValuesAreTheValuesWithoutTheCache) {
  const Weights weights = learnedWeights();
  const std::vector<Position> positions = goldenPositions();
  marrowdale::SumCache small(10), large;
  for (int pass = 0; pass < 2; ++pass)
    for (const Position& position : positions) {
      const double exact = marrowdale::evaluate(weights, position);
      for (marrowdale::SumCache* cache : {&small, &large})
        ASSERT_EQ(std::bit_cast<uint64_t>(
                      marrowdale::evaluate(weights, position, cache)),
                  std::bit_cast<uint64_t>(exact));
    }
  EXPECT_GT(small.hits(), 0u);
  EXPECT_GT(small.misses(), large.misses());
  // The second pass over the same words finds them all.
  EXPECT_GT(large.hits(), large.misses());

  // Another table in the same cache: its own values, not the first's.
  WeightTable table;
  loadWholeWeightFile(learnedTable, table);
  for (auto& row : table.trees)
    for (PatternTree& tree : row)
      for (WeightNode& node : tree) node.weight = 2 * node.weight + 1;
  const Weights other = libraryWeights(table).value();
  int32_t differing = 0;
  for (const Position& position : positions) {
    const double value = marrowdale::evaluate(other, position, &large);
    EXPECT_EQ(value, marrowdale::evaluate(other, position));
    differing += value != marrowdale::evaluate(weights, position);
  }
  EXPECT_GT(differing, 500);
  // And back.
  for (const Position& position : positions)
    EXPECT_EQ(marrowdale::evaluate(weights, position, &large),
              marrowdale::evaluate(weights, position));
}

// A search meets positions no game holds, one move apart, in and out of
// its tree: captures, promotions, castling and en passant among them.
// At every node of a two-ply tree (three plies in a small ending) the
// game position's reading of its own sets is its Position's, and V from
// that description through a cache, small or large, is V without one.
TEST_F(EngineTest, SearchTreesAreDescribedAsTheirPositions) {
  const Weights weights = learnedWeights();
  marrowdale::SumCache small(10), large;
  int64_t nodes = 0;
  std::function<void(marrowdale::GamePosition&, int)> walk =
      [&](marrowdale::GamePosition& game, int depth) {
        const Position position = game.position();
        const Description direct = game.describe();
        SCOPED_TRACE(game.fen());
        EXPECT_EQ(game.positionType(), marrowdale::positionType(position));
        expectSameDescription(marrowdale::describe(position), direct);
        const double exact = marrowdale::evaluate(weights, position);
        for (marrowdale::SumCache* cache : {&small, &large})
          ASSERT_EQ(std::bit_cast<uint64_t>(
                        marrowdale::evaluate(weights, direct, cache)),
                    std::bit_cast<uint64_t>(exact));
        ++nodes;
        if (depth == 0 || testing::Test::HasFailure()) return;
        marrowdale::MoveList moves;
        game.legalMoves(moves);
        for (const marrowdale::Move move : moves) {
          game.make(move);
          walk(game, depth - 1);
          game.unmake();
        }
      };
  for (const auto& [fen, depth] : std::vector<std::pair<const char*, int>>{
           {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 2},
           {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - "
            "0 1",
            2},
           {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
            2},
           {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 2},
           {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3},
           {"4k3/1P6/8/2r5/8/8/6p1/R3K2N b Q - 0 1", 3}}) {
    marrowdale::GamePosition game = *marrowdale::GamePosition::fromFen(fen);
    walk(game, depth);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(nodes, 10000);
  EXPECT_GT(small.misses(), large.misses());
}

// A description describe() never makes names no tree: its V is 0.
TEST_F(EngineTest, DescriptionsThatNameNoTreeAreWorthNothing) {
  const Weights weights = learnedWeights();
  const Position start = *Position::fromFen(
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const Description whole = marrowdale::describe(start);
  ASSERT_NE(marrowdale::evaluate(weights, whole), 0.0);
  marrowdale::SumCache cache;
  for (const auto& spoil : std::vector<std::function<void(Description&)>>{
           [](Description& d) { d.type = 14; },
           [](Description& d) { d.type = -1; },
           [](Description& d) { d.ownCount = d.count + 1; },
           [](Description& d) { d.count = 33; },
           [](Description& d) { d.pieces[3].kind = Kind(6); },
           [](Description& d) { d.pieces[20].colour = Colour(2); }}) {
    Description spoilt = whole;
    spoil(spoilt);
    EXPECT_EQ(marrowdale::evaluate(weights, spoilt), 0.0);
    EXPECT_EQ(marrowdale::evaluate(weights, spoilt, &cache), 0.0);
  }
}

// One table, four threads, each with its own cache: every value as on
// one thread.
TEST_F(EngineTest, ThreadsShareOneTable) {
  const Weights weights = learnedWeights();
  const std::vector<Position> positions = goldenPositions();
  std::vector<double> expected;
  for (const Position& position : positions)
    expected.push_back(marrowdale::evaluate(weights, position));
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      marrowdale::SumCache cache(12);
      for (int pass = 0; pass < 3; ++pass) {
        results[t].clear();
        // Each thread takes the positions in an order of its own.
        for (size_t i = 0; i < positions.size(); ++i) {
          const Position& position =
              positions[(i * (2 * t + 1)) % positions.size()];
          results[t].push_back(marrowdale::evaluate(weights, position, &cache));
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < results.size(); ++t)
    for (size_t i = 0; i < positions.size(); ++i)
      ASSERT_EQ(results[t][i], expected[(i * (2 * t + 1)) % positions.size()]);
}

// The learner never trains types 0 to 5: a learned table has no node
// there, and V is 0 in those endings however the pieces stand.
TEST_F(EngineTest, UntrainedTypesAreWorthNothing) {
  const Weights weights = learnedWeights();
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    if (isTrainedType(type)) continue;
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      EXPECT_TRUE(weights.tree(type, Kind(kind)).empty());
  }
  int32_t untrained = 0;
  for (const TypeCase& c : typeCases) {
    const Position position = fenOrFail(c.fen);
    if (c.type > 5) continue;
    EXPECT_EQ(marrowdale::evaluate(weights, position), 0.0) << c.fen;
    ++untrained;
  }
  EXPECT_GE(untrained, 10);
  EXPECT_NE(marrowdale::evaluate(weights, fenOrFail(typeCases[0].fen)), 0.0);
}
