// The evaluation model: position types, configuration words (worked
// positions and a cross-check over real games) and the file network.dat.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/Piece.h"
#include "eval/Evaluator.h"
#include "pgn/GameStore.h"
#include "tests/BoardFixture.h"
#include "tests/WeightNodes.h"
#include "tests/WorkedTypes.h"
#include "tests/WorkedWords.h"

// --- Shared helpers -------------------------------------------------------

// Bits as a readable list, so that a wrong word shows which bits differ.
static std::string bitList(uint32_t word) {
  std::string text;
  for (int32_t n = 0; n < 32; ++n)
    if (word & (uint32_t{1} << n)) text += std::to_string(n) + " ";
  return text.empty() ? "none" : text;
}

static constexpr uint32_t bitsOf(std::initializer_list<int32_t> bits) {
  uint32_t word = 0;
  for (int32_t n : bits) word |= uint32_t{1} << n;
  return word;
}

static int32_t squareNamed(const std::string& name) {
  return 8 * (name[1] - '1') + (name[0] - 'a');
}

// Start lists from the placement and side fields of a FEN.
static StartSquares startListsOf(const std::string& fen, uint8_t& side) {
  std::istringstream fields(fen);
  std::string placement, sideField;
  fields >> placement >> sideField;
  StartSquares::Lists lists;
  int32_t rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      --rank;
      file = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      file += c - '0';
    } else {
      const int32_t colour =
          std::isupper(static_cast<unsigned char>(c)) ? 1 : 0;
      const size_t startKind = std::string("prbnqk").find(
          static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      lists[6 * colour + startKind].push_back(8 * rank + file);
      ++file;
    }
  }
  side = sideField == "b" ? 0 : 1;
  StartSquares squares;
  EXPECT_TRUE(squares.assign(lists));
  return squares;
}

// Every test works on the one board through its own evaluator, which
// reads no network.dat: only the file tests clear the loaded flag, to have
// the next construction read the file as at the start of a run.
struct QuietNetwork {
  QuietNetwork() { Evaluator::networkLoaded = true; }
};

class EvalTest : public testing::Test {
 protected:
  EvalTest() {
    static bool boardEmptied = false;
    if (!boardEmptied) {
      std::fill(std::begin(Board::pieceById), std::end(Board::pieceById),
                nullptr);
      boardEmptied = true;
    }
  }

  void place(const std::string& fen) {
    uint8_t side;
    const StartSquares lists = startListsOf(fen, side);
    model.setUp(lists, side);
  }

  uint32_t wordOn(const std::string& square) {
    return Board::squares[squareNamed(square)]->configurationWord;
  }

  QuietNetwork quiet;
  Evaluator model;
};

#ifndef EVAL_ALL_GAMES
// --- Position types -------------------------------------------------------

TEST_F(EvalTest, ClassifiesTheMaterialOnTheBoard) {
  for (const TypeCase& c : typeCases) {
    SCOPED_TRACE(c.material);
    place(c.fen);
    EXPECT_EQ(model.classifyPosition(-1, false), c.type);
    EXPECT_EQ(Board::currentPositionType, c.type);
    EXPECT_EQ(Board::pawnEndingFlag, c.type == 1 || c.type == 4);
    EXPECT_EQ(model.currentRow, weightTable.trees[c.type]);
  }
}

TEST_F(EvalTest, ForcedTypesSetTheFlagRowAndCaches) {
  place("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w");
  const uint32_t word = 0x12345678;
  auto fillCaches = [&] {
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      model.ownCaches[kind]->entries[SumCache::indexOf(word)] = {word, 1.5f};
      model.opponentCaches[kind]->entries[7] = {word, 2.5f};
    }
  };
  auto cachesEmpty = [&] {
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      for (const SumCache* cache :
           {model.ownCaches[kind], model.opponentCaches[kind]})
        for (const SumCacheEntry& entry : cache->entries)
          if (entry.word != 0 || entry.sum != 0.0f) return false;
    return true;
  };

  fillCaches();
  EXPECT_EQ(model.classifyPosition(4, true), 4);
  EXPECT_EQ(Board::currentPositionType, 4);
  EXPECT_TRUE(Board::pawnEndingFlag);
  EXPECT_EQ(model.currentRow, weightTable.trees[4]);
  EXPECT_TRUE(cachesEmpty());

  fillCaches();
  EXPECT_EQ(model.classifyPosition(6, false), 6);
  EXPECT_FALSE(Board::pawnEndingFlag);
  EXPECT_EQ(model.currentRow, weightTable.trees[6]);
  EXPECT_FALSE(cachesEmpty());

  EXPECT_EQ(model.classifyPosition(1, true), 1);
  EXPECT_TRUE(Board::pawnEndingFlag);
  EXPECT_TRUE(cachesEmpty());

  // Classifying the board itself also clears the caches when asked.
  fillCaches();
  EXPECT_EQ(model.classifyPosition(-1, true), 13);
  EXPECT_FALSE(Board::pawnEndingFlag);
  EXPECT_EQ(model.currentRow, weightTable.trees[13]);
  EXPECT_TRUE(cachesEmpty());
}

// --- Configuration words: worked positions ---------------------------------

TEST_F(EvalTest, WordsOfWorkedPositions) {
  for (const WordCase& c : wordCases) {
    SCOPED_TRACE(std::string(c.why) + " (" + c.fen + ", " + c.square + ")");
    place(c.fen);
    model.classifyPosition(-1, false);
    model.computeConfigurationWords();
    EXPECT_EQ(bitList(wordOn(c.square)), bitList(wordOf(c.bits)));
  }
}

TEST_F(EvalTest, CastledKingHasBit27) {
  place("4k3/8/8/8/8/8/5PPP/5RK1 w");
  static_cast<King*>(Board::kingOf[White])->castled = 1;
  model.classifyPosition(-1, false);
  model.computeConfigurationWords();
  // Defended by the rook; one empty neighbour; three shield pawns.
  EXPECT_EQ(bitList(wordOn("g1")),
            bitList(bitsOf({0, 2, 13, 19, 20, 25, 27, 28})));
  static_cast<King*>(Board::kingOf[White])->castled = 0;
  model.computeConfigurationWords();
  EXPECT_EQ(bitList(wordOn("g1")), bitList(bitsOf({0, 2, 13, 19, 20, 25, 28})));
}

TEST_F(EvalTest, WordsAreComputedAfreshAfterAMove) {
  place(startFen);
  model.classifyPosition(-1, false);
  model.computeConfigurationWords();
  // 1. e4: the pawn leaves its defenders and its side is no longer to move.
  ASSERT_TRUE(model.tryMove(1, 4, 3, 4, PawnKind, 6));
  model.computeConfigurationWords();
  EXPECT_EQ(bitList(wordOn("e4")), bitList(bitsOf({16, 17, 20, 21, 24, 31})));
  EXPECT_EQ(bitList(wordOn("e1")),
            bitList(bitsOf({2, 14, 16, 18, 20, 23, 28})));
}

#endif

// --- Configuration words: cross-check over real games -----------------------

// Whether `piece` attacks or defends `target` by the rules of its kind,
// computed on ranks and files, independently of the mailbox.
static bool reaches(const Piece& piece, int32_t target) {
  const int32_t dr = (target >> 3) - (piece.square >> 3);
  const int32_t df = (target & 7) - (piece.square & 7);
  const int32_t ar = std::abs(dr), af = std::abs(df);
  auto clearLine = [&] {
    const int32_t step = 8 * ((dr > 0) - (dr < 0)) + ((df > 0) - (df < 0));
    for (int32_t s = piece.square + step; s != target; s += step)
      if (Board::squares[s]->kind != EmptyKind) return false;
    return true;
  };
  const bool diagonal = ar == af && ar != 0;
  const bool straight = (ar == 0) != (af == 0);
  switch (piece.kind) {
    case PawnKind:
      return dr == (piece.colour == White ? 1 : -1) && af == 1;
    case KnightKind:
      return ar * ar + af * af == 5;
    case BishopKind:
      return diagonal && clearLine();
    case RookKind:
      return straight && clearLine();
    case QueenKind:
      return (diagonal || straight) && clearLine();
    case KingKind:
      return std::max(ar, af) == 1;
    default:
      return false;
  }
}

// The bits that are marks for this piece in this position.
static uint32_t markBitsOf(const Piece& piece) {
  uint32_t marks = bitsOf({3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15});
  if (piece.kind == KingKind) marks &= ~bitsOf({8, 15});
  if (piece.kind == PawnKind && Board::pawnEndingFlag)
    marks &= ~bitsOf({6, 7, 13, 14});
  return marks;
}

// Bits 20, 24 and 25 of a knight, bishop, rook or queen, from the empty
// squares it could move to: next to its own king, and how many next to
// the enemy king; bit 2 of a king, at most one empty neighbour.
static uint32_t zoneBitsOf(const Piece& piece) {
  // The empty squares next to a king, on ranks and files.
  auto emptyAround = [](const Piece* king) {
    std::vector<int32_t> zone;
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t df = -1; df <= 1; ++df) {
        const int32_t rank = (king->square >> 3) + dr;
        const int32_t file = (king->square & 7) + df;
        if ((dr == 0 && df == 0) || rank < 0 || rank > 7 || file < 0 ||
            file > 7)
          continue;
        if (Board::squares[8 * rank + file]->kind == EmptyKind)
          zone.push_back(8 * rank + file);
      }
    }
    return zone;
  };
  auto reached = [&](const std::vector<int32_t>& zone) {
    int32_t count = 0;
    for (int32_t square : zone) count += reaches(piece, square);
    return count;
  };
  const std::vector<int32_t> ownZoneSquares =
      emptyAround(Board::kingOf[piece.colour]);
  if (piece.kind == KingKind)
    return ownZoneSquares.size() <= 1 ? bitsOf({2}) : 0;
  const int32_t ownZone = reached(ownZoneSquares);
  const int32_t enemyZone =
      reached(emptyAround(Board::kingOf[1 - piece.colour]));
  uint32_t bits = ownZone > 0 ? bitsOf({20}) : 0;
  if (enemyZone == 1) bits |= bitsOf({24});
  if (enemyZone >= 2) bits |= bitsOf({25});
  return bits;
}

static bool positionDescribable() {
  for (int32_t colour : {Black, White})
    for (const Piece* piece : piecesOf(colour))
      if (piece->kind == PawnKind &&
          ((piece->square >> 3) == 0 || (piece->square >> 3) == 7))
        return false;
  return true;
}

// Checks the words of the current position; returns the number of
// pieces checked.
static int32_t checkWordsOfPosition(Evaluator& model) {
  model.classifyPosition(-1, false);
  model.computeConfigurationWords();
  std::vector<Piece*> all = piecesOf(White);
  const std::vector<Piece*> black = piecesOf(Black);
  all.insert(all.end(), black.begin(), black.end());
  for (const Piece* piece : all) {
    const uint32_t word = piece->configurationWord;
    uint32_t expectedMarks = 0;
    for (const Piece* other : all)
      if (other != piece && reaches(*other, piece->square))
        expectedMarks |= uint32_t{1}
                         << ((other->colour == piece->colour ? 10 : 3) +
                             other->kind);
    const uint32_t marks = markBitsOf(*piece);
    const uint32_t attackMarks = marks & bitsOf({3, 4, 5, 6, 7, 8});
    SCOPED_TRACE("piece of kind " + std::to_string(piece->kind) + " on " +
                 std::to_string(piece->square));
    EXPECT_NE(word, 0u);
    EXPECT_EQ((word >> 16) & 1, piece->colour != Board::sideToMove ? 1u : 0u);
    EXPECT_EQ(bitList(word & marks), bitList(expectedMarks & marks));
    EXPECT_EQ(model.isAttacked(piece), (word & attackMarks) != 0);
    if (piece->kind == PawnKind) {
      EXPECT_TRUE(word & bitsOf({17}));
    } else {
      const uint32_t zone =
          piece->kind == KingKind ? bitsOf({2}) : bitsOf({20, 24, 25});
      EXPECT_EQ(bitList(word & zone), bitList(zoneBitsOf(*piece)));
    }
    if (testing::Test::HasFailure()) return -1;
  }
  return static_cast<int32_t>(all.size());
}

struct ReplayCount {
  int64_t positions = 0;
  int64_t games = 0;
};

// Replays up to `gameLimit` games of a file and checks every position.
static ReplayCount checkGamesOf(Evaluator& model, const std::string& path,
                                int32_t gameLimit) {
  GameStore store;
  EXPECT_TRUE(store.load(path)) << path;
  ReplayCount count;
  for (int32_t i = 0; i < gameLimit; ++i) {
    GameRecord* game = store.gameAt(i);
    if (game == nullptr) break;
    model.setUp(game->startSquares, game->sideToMove);
    ++count.games;
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    bool playing = true;
    while (playing) {
      if (positionDescribable()) {
        SCOPED_TRACE("game " + std::to_string(i) + " of " + path + ", ply " +
                     std::to_string(Board::history->count));
        if (checkWordsOfPosition(model) < 0) return count;
        ++count.positions;
      }
      playing =
          game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
          model.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion);
    }
  }
  return count;
}

static const std::string dataFolder = MARROWDALE_SOURCE_DIR "/../shared/data";

// The shared game folder beside the project; a clone of the repository
// alone has none, and the tests that read it say so and skip.
#define SKIP_WITHOUT(path)                                    \
  if (!std::filesystem::exists(path))                         \
  GTEST_SKIP() << (path)                                      \
               << " is not there: these games come from the " \
                  "shared game folder beside the project"

#ifndef EVAL_ALL_GAMES
TEST_F(EvalTest, MarksAgreeWithAttacksInRealGames) {
  const std::string games = dataFolder + "/selfplay-plain.pgn";
  SKIP_WITHOUT(games);
  const ReplayCount count = checkGamesOf(model, games, 200);
  EXPECT_EQ(count.games, 200);
  // Self-play games run far beyond their opening moves.
  EXPECT_GT(count.positions, 40 * count.games);
}
#else
TEST_F(EvalTest, MarksAgreeWithAttacksInEveryGameOfTheDataFolder) {
  SKIP_WITHOUT(dataFolder);
  for (const auto& entry : std::filesystem::directory_iterator(dataFolder)) {
    if (entry.path().extension() != ".pgn") continue;
    const ReplayCount count =
        checkGamesOf(model, entry.path().string(), 1 << 30);
    std::cout << entry.path().filename().string() << ": " << count.games
              << " games, " << count.positions << " positions\n";
    EXPECT_GT(count.positions, count.games);
  }
}
#endif

#ifndef EVAL_ALL_GAMES
// --- network.dat ----------------------------------------------------------

// Each test runs in a fresh directory of its own, with an empty table.
class NetworkFileTest : public EvalTest {
 protected:
  void SetUp() override {
    previousDirectory = std::filesystem::current_path();
    char pattern[] = "/tmp/eval-network-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    std::filesystem::current_path(directory);
    weightTable.clear();
  }
  void TearDown() override {
    std::filesystem::current_path(previousDirectory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(directory);
    weightTable.clear();
  }

  static int64_t nodeCount() {
    return static_cast<int64_t>(weightTable.nodeCount());
  }

  // The loader's console output, as at the start of a run.
  std::string load() {
    Evaluator::networkLoaded = false;
    testing::internal::CaptureStdout();
    Evaluator second;  // the first construction since the flag was cleared
    EXPECT_TRUE(Evaluator::networkLoaded);
    return testing::internal::GetCapturedStdout();
  }

  std::string save(NetworkSave kind = NetworkSave::finished) {
    testing::internal::CaptureStdout();
    model.saveNetwork(kind);
    return testing::internal::GetCapturedStdout();
  }

  // A save by a child process whose files may not grow beyond `limit`
  // bytes, as on a full disk; its console output comes back through a
  // pipe. What the save changes in this process's memory is lost with the
  // child, as with a run that goes on after a failed save.
  std::string saveUnderFileSizeLimit(rlim_t limit) {
    int output[2];
    EXPECT_EQ(pipe(output), 0);
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit fileSize = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &fileSize);
      dup2(output[1], STDOUT_FILENO);
      model.saveNetwork();
      std::cout.flush();
      std::fflush(stdout);
      _exit(0);
    }
    close(output[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
      message.append(buffer, static_cast<size_t>(n));
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return message;
  }

  // A save that finds no file descriptor free for any file it opens.
  std::string saveWithoutFreeDescriptors() {
    testing::internal::CaptureStdout();
    const int lowestFree = dup(STDOUT_FILENO);
    close(lowestFree);
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    const rlimit none = {static_cast<rlim_t>(lowestFree), saved.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    model.saveNetwork();
    setrlimit(RLIMIT_NOFILE, &saved);
    return testing::internal::GetCapturedStdout();
  }

  // Another run in the same directory: every file goes, and the table is
  // as at process start.
  void startAfresh() {
    for (const auto& entry : std::filesystem::directory_iterator("."))
      std::filesystem::remove_all(entry.path());
    weightTable.clear();
  }

  std::filesystem::path previousDirectory;
  std::filesystem::path directory;
};

static std::string fileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

static void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian words, for hand-made files.
static std::string words(std::initializer_list<uint32_t> values) {
  std::string bytes;
  for (uint32_t value : values)
    for (int32_t shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<char>(value >> shift));
  return bytes;
}

// The names in the working directory, sorted: what a save left behind.
static std::vector<std::string> namesHere() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST_F(NetworkFileTest, EmptyTableIs1092Bytes) {
  EXPECT_EQ(save(), "");
  const std::string bytes = fileBytes("network.dat");
  ASSERT_EQ(bytes.size(), 1092u);
  EXPECT_EQ(bytes.substr(0, 16), words({1, 0, 0, 0}));
  EXPECT_EQ(bytes.substr(16, 12), words({0, 1, 0}));
  EXPECT_EQ(bytes.substr(bytes.size() - 20), words({0, 1, 13, 0, 2}));
  EXPECT_EQ(namesHere(), Names{"network.dat"});
}

TEST_F(NetworkFileTest, LayoutPutsKindsOutsideAndTypesInside) {
  weightTable.trees[3][0].push_back(nodeOf(0x00020001, 0x4, 1.5f, 1));
  weightTable.trees[0][5] = {nodeOf(0x80000000, 0x40000000, -2.0f, 2),
                             nodeOf(0xC0000000, 0, 0.25f, 1)};
  EXPECT_EQ(save(), "");
  // Built item by item: version, then per kind its select item and the
  // fourteen type items, the two trees' nodes after their type items.
  std::string expected = words({1});
  for (uint32_t kind = 0; kind < 6; ++kind) {
    expected += words({0, 0, kind});
    for (uint32_t type = 0; type < 14; ++type) {
      expected += words({0, 1, type});
      if (kind == 0 && type == 3)
        expected += words({0x00020001, 0x4, 0x3FC00000, 1});
      if (kind == 5 && type == 0)
        expected += words({0x80000000, 0x40000000, 0xC0000000, 2, 0xC0000000, 0,
                           0x3E800000, 1});
    }
  }
  expected += words({0, 2});
  EXPECT_EQ(fileBytes("network.dat"), expected);
  // The weight 1.5 as raw bytes, lowest first.
  EXPECT_EQ(fileBytes("network.dat").substr(4 + 12 + 4 * 12 + 8, 4),
            std::string("\x00\x00\xC0\x3F", 4));
}

TEST_F(NetworkFileTest, SaveThenLoadReproducesEveryNodeBitForBit) {
  const float specialWeights[] = {
      0.0f,
      -0.0f,
      1.0f / 3.0f,
      -1e-40f /* subnormal */,
      3.4e38f,
      std::bit_cast<float>(uint32_t{0x7FC12345}) /* quiet NaN payload */,
      INFINITY};
  int32_t n = 0;
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      if ((type + kind) % 3 == 0) continue;  // some trees stay empty
      PatternTree& tree = weightTable.trees[type][kind];
      // A root with two children, the second with a child, then a root.
      const uint32_t base = uint32_t{1} << (type + kind);
      tree.push_back(nodeOf(base, 0x3 << 28, specialWeights[n++ % 7], 4));
      tree.push_back(nodeOf(base | 1u << 28, 0, specialWeights[n++ % 7], 1));
      tree.push_back(
          nodeOf(base | 1u << 29, 1u << 30, specialWeights[n++ % 7], 2));
      tree.push_back(nodeOf(base | 3u << 29, 0, specialWeights[n++ % 7], 1));
      tree.push_back(nodeOf(0xFFFFFFFF, 0, specialWeights[n++ % 7], 1));
    }
  WeightTable saved = weightTable;
  EXPECT_EQ(save(), "");
  EXPECT_EQ(fileBytes("network.dat").size(),
            1092u + 16u * static_cast<size_t>(nodeCount()));
  weightTable.clear();
  EXPECT_EQ(load(), "");
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      SCOPED_TRACE("type " + std::to_string(type) + " kind " +
                   std::to_string(kind));
      const PatternTree& before = saved.trees[type][kind];
      const PatternTree& after = weightTable.trees[type][kind];
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].pattern, before[i].pattern);
        EXPECT_EQ(after[i].childBits, before[i].childBits);
        EXPECT_EQ(std::bit_cast<uint32_t>(after[i].weight),
                  std::bit_cast<uint32_t>(before[i].weight));
        EXPECT_EQ(after[i].subtreeSize, before[i].subtreeSize);
      }
    }
}

// A file that is no weight file is replaced whole, and kept aside first.
TEST_F(NetworkFileTest, SaveReplacesALongerOldFileWhole) {
  writeFile("network.dat", std::string(5000, 'x'));
  EXPECT_EQ(save(),
            "The refused network.dat is kept as network.dat.refused.\n");
  EXPECT_EQ(fileBytes("network.dat").size(), 1092u);
  EXPECT_EQ(fileBytes("network.dat.refused"), std::string(5000, 'x'));
}

// A file as read at start: its bytes, what the loader prints, and the
// nodes that reach the table, given as (type, kind, pattern) in order.
struct LoadCase {
  const char* what;
  std::string bytes;
  std::string message;
  std::vector<std::array<uint32_t, 3>> nodes;
};

static std::string damaged(const std::string& what) {
  return "Error: network.dat is damaged: " + what +
         "; no weights were loaded.\n";
}

static const std::string wrongVersion =
    "Error: wrong version of the network.dat file!\n";

static std::vector<LoadCase> loadCases() {
  const std::string node5 = words({5, 0, 0x3F800000, 1});
  const std::string node6 = words({6, 0, 0x3F800000, 1});
  return {
      {"version 2", words({2}) + node5, wrongVersion, {}},
      {"shorter than a word", std::string("\x01\x00\x00", 3), wrongVersion, {}},
      {"empty file", "", wrongVersion, {}},
      {"no end item",
       words({1, 0, 1, 9, 0, 0, 3}) + node5 + node6,
       "",
       {{9, 3, 5}, {9, 3, 6}}},
      {"nodes before any command go to type 0, kind 0",
       words({1}) + node5 + node6,
       "",
       {{0, 0, 5}, {0, 0, 6}}},
      {"cut in the middle of a node",
       words({1, 0, 1, 2}) + node5 + words({6, 0}),
       "",
       {{2, 0, 5}}},
      {"cut inside a command",
       words({1}) + node5 + words({0, 1}),
       "",
       {{0, 0, 5}}},
      {"cut after a command word",
       words({1}) + node5 + words({0}),
       "",
       {{0, 0, 5}}},
      {"a trailing byte", words({1}) + node5 + "\x07", "", {{0, 0, 5}}},
      {"command 7 is skipped",
       words({1, 0, 1, 4, 0, 7}) + node5,
       "",
       {{4, 0, 5}}},
      {"nothing after the end item is read",
       words({1}) + node5 + words({0, 2}) + node6 + words({0, 0, 9}),
       "",
       {{0, 0, 5}}},
      {"selections last until changed",
       words({1, 0, 0, 2, 0, 1, 7}) + node5 + words({0, 0, 1}) + node6 +
           words({0, 1, 7, 0, 0, 2}) + node5,
       "",
       {{7, 2, 5}, {7, 1, 6}, {7, 2, 5}}},
      {"piece kind 9",
       words({1}) + node5 + words({0, 0, 9}) + node6,
       damaged("piece kind 9 selected at byte 20"),
       {}},
      {"piece kind 6 at the end",
       words({1, 0, 0, 6}),
       damaged("piece kind 6 selected at byte 4"),
       {}},
      {"position type 14",
       words({1, 0, 1, 14}),
       damaged("position type 14 selected at byte 4"),
       {}},
      {"position type far out",
       words({1, 0, 1, 0xFFFFFFFF}),
       damaged("position type 4294967295 selected at byte 4"),
       {}},
      {"subtree size 0",
       words({1}) + node5 + words({6, 0, 0, 0}),
       damaged("node with subtree size 0 at byte 20"),
       {}},
      {"subtree past the end of the tree",
       words({1, 0, 1, 8}) + node5 + words({6, 0, 0, 3}) + node5,
       damaged("node with subtree size 3 reaching past the end of its tree at "
               "byte 32"),
       {}},
      {"child past the end of its parent",
       words({1, 5, 1, 0, 2, 6, 0, 0, 2}) + node5,
       damaged("node with subtree size 2 reaching past the end of its "
               "parent's subtree at byte 20"),
       {}},
      {"a damaged tree of a later selection",
       words({1}) + node5 + words({0, 1, 13, 0, 0, 5, 7, 0, 0, 2}),
       damaged("node with subtree size 2 reaching past the end of its tree at "
               "byte 44"),
       {}},
  };
}

TEST_F(NetworkFileTest, LoadsWhatTheFileHolds) {
  for (const LoadCase& c : loadCases()) {
    SCOPED_TRACE(c.what);
    weightTable.clear();
    writeFile("network.dat", c.bytes);
    EXPECT_EQ(load(), c.message);
    std::vector<std::array<uint32_t, 3>> nodes;
    for (uint32_t type = 0; type < 14; ++type)
      for (uint32_t kind = 0; kind < 6; ++kind)
        for (const WeightNode& node : weightTable.trees[type][kind])
          nodes.push_back({type, kind, node.pattern});
    std::vector<std::array<uint32_t, 3>> expected = c.nodes;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) {
                       return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
                     });
    EXPECT_EQ(nodes, expected);
  }
}

TEST_F(NetworkFileTest, MissingFileLeavesTheTableEmpty) {
  EXPECT_EQ(load(), "Error: network.dat file not found!\n");
  EXPECT_EQ(nodeCount(), 0);
}

TEST_F(NetworkFileTest, UnreadableFileIsReportedAsNotFound) {
  std::filesystem::create_directory("network.dat");
  EXPECT_EQ(load(), "Error: network.dat file not found!\n");
  EXPECT_EQ(nodeCount(), 0);
}

TEST_F(NetworkFileTest, SecondEvaluatorDoesNotLoadAgain) {
  writeFile("network.dat", words({1}) + words({5, 0, 0, 1}));
  EXPECT_EQ(load(), "");
  testing::internal::CaptureStdout();
  { Evaluator third; }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(nodeCount(), 1);
}

TEST_F(NetworkFileTest, UncreatableFileIsReportedAndTheOldOneKept) {
  writeFile("network.dat", "old weights");
  EXPECT_EQ(saveWithoutFreeDescriptors(),
            "Error: network.dat file not found.\n");
  EXPECT_EQ(fileBytes("network.dat"), "old weights");
  EXPECT_EQ(namesHere(), Names{"network.dat"});
}

TEST_F(NetworkFileTest, FailedReplaceKeepsTheOldFile) {
  // A directory cannot be replaced by a file.
  std::filesystem::create_directory("network.dat");
  writeFile("network.dat/inside", "kept");
  EXPECT_EQ(save(),
            "Error: network.dat could not be replaced; the previous file is "
            "kept.\n");
  EXPECT_EQ(fileBytes("network.dat/inside"), "kept");
  EXPECT_EQ(namesHere(), Names{"network.dat"});
}

TEST_F(NetworkFileTest, FailedWriteKeepsTheOldFile) {
  writeFile("network.dat", "old weights");
  for (int32_t i = 0; i < 100; ++i)
    weightTable.trees[13][i % 6].push_back(nodeOf(1, 0, 1.0f, 1));
  EXPECT_EQ(saveUnderFileSizeLimit(512),
            "Error: network.dat could not be written; the previous file is "
            "kept.\n");
  EXPECT_EQ(fileBytes("network.dat"), "old weights");
  EXPECT_EQ(namesHere(), Names{"network.dat"});
}

// --- Keeping the file a run started from -----------------------------------

static const std::string soundFile = words({1, 5, 0, 0x3F800000, 1});
static const std::string keptPrevious =
    "The network.dat read at start is kept as network.dat.previous.\n";

static std::string keptRefused(const std::string& name) {
  return "The refused network.dat is kept as " + name + ".\n";
}

// The first save keeps what the run read at start, and only the first: a
// file that loaded as network.dat.previous, replacing an earlier one; a
// refused one as network.dat.refused, leaving an earlier previous alone.
TEST_F(NetworkFileTest, FirstSaveKeepsTheFileTheRunStartedFrom) {
  struct Case {
    const char* what;
    std::string start;  // network.dat before the run; empty for none
    std::string loadMessage;
    std::string keptLine;
    const char* keptName;  // where the start file is kept; nullptr for none
    Names names;           // the files after two saves
  };
  const std::string earlier = "weights of an earlier run";
  const Case cases[] = {
      {"no file",
       "",
       "Error: network.dat file not found!\n",
       "",
       nullptr,
       {"network.dat", "network.dat.previous"}},
      {"a file that loads",
       soundFile,
       "",
       keptPrevious,
       "network.dat.previous",
       {"network.dat", "network.dat.previous"}},
      {"a file of the wrong version",
       words({2}) + soundFile,
       wrongVersion,
       keptRefused("network.dat.refused"),
       "network.dat.refused",
       {"network.dat", "network.dat.previous", "network.dat.refused"}},
      {"a damaged file",
       words({1, 0, 0, 9}),
       damaged("piece kind 9 selected at byte 4"),
       keptRefused("network.dat.refused"),
       "network.dat.refused",
       {"network.dat", "network.dat.previous", "network.dat.refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startAfresh();
    writeFile("network.dat.previous", earlier);
    if (!c.start.empty()) writeFile("network.dat", c.start);
    EXPECT_EQ(load(), c.loadMessage);
    EXPECT_EQ(save(), c.keptLine);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(fileBytes("network.dat").size(),
              1092u + 16u * static_cast<size_t>(nodeCount()));
    EXPECT_EQ(namesHere(), c.names);
    if (c.keptName != nullptr) {
      EXPECT_EQ(fileBytes(c.keptName), c.start);
    }
    if (c.keptLine != keptPrevious) {
      EXPECT_EQ(fileBytes("network.dat.previous"), earlier);
    }
  }
}

// Every run that refuses its file keeps it beside the copies that earlier
// runs kept, under the next free number.
TEST_F(NetworkFileTest, RefusedFilesOfSuccessiveRunsAreKeptSideBySide) {
  const std::string refused[] = {words({2}), words({1, 0, 1, 14}), ""};
  const Names kept = {"network.dat.refused", "network.dat.refused.2",
                      "network.dat.refused.3"};
  for (size_t run = 0; run < kept.size(); ++run) {
    SCOPED_TRACE(run);
    weightTable.clear();
    writeFile("network.dat", refused[run]);
    load();
    EXPECT_EQ(save(), keptRefused(kept[run]));
  }
  for (size_t run = 0; run < kept.size(); ++run)
    EXPECT_EQ(fileBytes(kept[run]), refused[run]);
  EXPECT_EQ(namesHere().size(), 1 + kept.size());
}

// A start file that cannot be kept is not replaced either: the save fails
// with the old network.dat in place and no part of a copy beside it, and
// the next save tries again. A table is kept by copying it, which a full
// disk stops; a refused file by renaming it, which only a folder whose
// numbered names are all taken by earlier copies stops.
TEST_F(NetworkFileTest, StartFileThatCannotBeKeptIsNotReplaced) {
  // Bytes after the end item are never read: the copy is larger than the
  // new file, and only the copy passes the limit.
  const std::string longFile =
      soundFile + words({0, 2}) + std::string(5000, 'z');
  writeFile("network.dat", longFile);
  EXPECT_EQ(load(), "");
  EXPECT_EQ(saveUnderFileSizeLimit(2000),
            "Error: the network.dat read at start could not be kept as "
            "network.dat.previous; it is not replaced.\n");
  EXPECT_EQ(fileBytes("network.dat"), longFile);
  EXPECT_EQ(namesHere(), Names{"network.dat"});
  EXPECT_EQ(save(), keptPrevious);
  EXPECT_EQ(fileBytes("network.dat.previous"), longFile);
  EXPECT_NE(fileBytes("network.dat"), longFile);

  startAfresh();
  writeFile("network.dat", words({2}));
  load();
  for (int32_t number = 1; number <= 1000; ++number)
    writeFile(number == 1 ? "network.dat.refused"
                          : "network.dat.refused." + std::to_string(number),
              "an earlier copy");
  EXPECT_EQ(save(),
            "Error: the refused network.dat could not be kept as "
            "network.dat.refused.1000; it is not replaced.\n");
  EXPECT_EQ(fileBytes("network.dat"), words({2}));
  EXPECT_EQ(namesHere().size(), 1001u);
  std::filesystem::remove("network.dat.refused.1000");
  EXPECT_EQ(save(), keptRefused("network.dat.refused.1000"));
  EXPECT_EQ(fileBytes("network.dat.refused.1000"), words({2}));
  EXPECT_EQ(fileBytes("network.dat.refused.999"), "an earlier copy");
  EXPECT_EQ(fileBytes("network.dat").size(), 1092u);
}

// A temporary file of the name a save would take, left by a killed run
// that had this process's number or being written by another run, is
// never written to: the save takes a name of its own.
TEST_F(NetworkFileTest, SaveNeverWritesIntoAFileItDidNotCreate) {
  const std::string taken = "network.dat.saving." + std::to_string(getpid());
  writeFile(taken, "another run's save");
  writeFile(taken + ".2", "a third run's save");
  EXPECT_EQ(save(), "");
  EXPECT_EQ(fileBytes("network.dat").size(), 1092u);
  EXPECT_EQ(fileBytes(taken), "another run's save");
  EXPECT_EQ(fileBytes(taken + ".2"), "a third run's save");
  EXPECT_EQ(namesHere(), (Names{"network.dat", taken, taken + ".2"}));
}

// Nor does a symbolic link planted under a temporary name, of the new file,
// the kept copy or the journal, lead a save into the file it points to.
TEST_F(NetworkFileTest, SaveGoesThroughNoPlantedLink) {
  const std::string pid = std::to_string(getpid());
  writeFile("victim", "the user's file");
  writeFile("network.dat", soundFile);
  load();
  for (const char* name :
       {"network.dat", "network.dat.previous", "network.dat.journal"})
    std::filesystem::create_symlink("victim",
                                    std::string(name) + ".saving." + pid);
  EXPECT_EQ(save(NetworkSave::unfinished), keptPrevious);
  EXPECT_EQ(fileBytes("victim"), "the user's file");
  EXPECT_EQ(fileBytes("network.dat.previous"), soundFile);
  EXPECT_EQ(fileBytes("network.dat").size(), 1108u);
  for (const char* name :
       {"network.dat", "network.dat.previous", "network.dat.journal"})
    EXPECT_TRUE(
        std::filesystem::is_symlink(std::string(name) + ".saving." + pid));
}

// --- Runs that do not finish -----------------------------------------------

// The line at start about a file left by a run that did not finish.
static std::string unfinishedStart(bool previousKept) {
  return std::string(
             "The network.dat read at start was left by a run that did not "
             "finish; ") +
         (previousKept ? "the last finished run's weights are kept in "
                         "network.dat.previous.\n"
                       : "no finished run's weights are kept beside it.\n");
}

// A run in the same folder: the table as at process start, read from
// network.dat, and one node of its own fitting added before each save, so
// that every save writes a file of its own.
class RunSequenceTest : public NetworkFileTest {
 protected:
  std::string startRun() {
    weightTable.clear();
    return load();
  }
  std::string fitAndSave(NetworkSave kind) {
    weightTable.trees[13][2].push_back(nodeOf(++fitted, 0, 0.5f, 1));
    return save(kind);
  }
  uint32_t fitted = 0;
};

// Kills after the first save and after a restart's save, then a restart
// that finishes, then a run from the finished file that is killed, and its
// restart: the last finished run's weights are in network.dat or kept in
// network.dat.previous at every point, byte for byte, and every restart
// says where they are.
TEST_F(RunSequenceTest, FinishedWeightsOutliveKillsAndRestarts) {
  const NetworkSave unfinished = NetworkSave::unfinished;
  const NetworkSave finished = NetworkSave::finished;
  writeFile("network.dat", soundFile);
  std::string lastFinished = soundFile;
  auto finishedWeightsAreThere = [&] {
    EXPECT_TRUE(fileBytes("network.dat") == lastFinished ||
                fileBytes("network.dat.previous") == lastFinished);
  };

  // A run killed after its second save.
  EXPECT_EQ(startRun(), "");
  EXPECT_EQ(fitAndSave(unfinished), keptPrevious);
  finishedWeightsAreThere();
  EXPECT_EQ(fitAndSave(unfinished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), soundFile);

  // Its restart, killed after one save: nothing is kept over the copy.
  EXPECT_EQ(startRun(), unfinishedStart(true));
  EXPECT_EQ(fitAndSave(unfinished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), soundFile);

  // The next restart finishes.
  EXPECT_EQ(startRun(), unfinishedStart(true));
  EXPECT_EQ(fitAndSave(unfinished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), soundFile);
  EXPECT_EQ(fitAndSave(finished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), soundFile);
  EXPECT_EQ(namesHere(), (Names{"network.dat", "network.dat.previous"}));
  lastFinished = fileBytes("network.dat");

  // A run from the finished file keeps it, and is killed.
  EXPECT_EQ(startRun(), "");
  EXPECT_EQ(fitAndSave(unfinished), keptPrevious);
  EXPECT_EQ(fileBytes("network.dat.previous"), lastFinished);
  EXPECT_EQ(startRun(), unfinishedStart(true));
  EXPECT_EQ(fitAndSave(finished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), lastFinished);
  EXPECT_NE(fileBytes("network.dat"), lastFinished);
  EXPECT_EQ(startRun(), "");
}

// A run interrupted in a folder that held no finished weights: its restart
// says so, keeps nothing, and its finished file is kept by the next run.
TEST_F(RunSequenceTest, RestartWithoutFinishedWeightsSaysSo) {
  EXPECT_EQ(startRun(), "Error: network.dat file not found!\n");
  EXPECT_EQ(fitAndSave(NetworkSave::unfinished), "");
  EXPECT_EQ(startRun(), unfinishedStart(false));
  EXPECT_EQ(fitAndSave(NetworkSave::finished), "");
  EXPECT_EQ(namesHere(), Names{"network.dat"});
  const std::string finished = fileBytes("network.dat");
  EXPECT_EQ(startRun(), "");
  EXPECT_EQ(fitAndSave(NetworkSave::unfinished), keptPrevious);
  EXPECT_EQ(fileBytes("network.dat.previous"), finished);
}

// Another run in the same folder: a child process with a table of its own,
// read from network.dat as at its start.
static void saveInAnotherRun(Evaluator& model, NetworkSave kind) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    weightTable.clear();
    Evaluator::networkLoaded = false;
    std::cout.setstate(std::ios::failbit);
    { Evaluator started; }
    weightTable.trees[7][1].push_back(nodeOf(0x100, 0, 2.5f, 1));
    model.saveNetwork(kind);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two runs in one folder: a file that the other run left unfinished is
// not kept; one it finished is kept before this run replaces it, even
// though this run started from another.
TEST_F(RunSequenceTest, FileOfARunThatFinishedMeanwhileIsKept) {
  writeFile("network.dat", soundFile);
  EXPECT_EQ(startRun(), "");
  EXPECT_EQ(fitAndSave(NetworkSave::unfinished), keptPrevious);

  saveInAnotherRun(model, NetworkSave::unfinished);
  EXPECT_EQ(fitAndSave(NetworkSave::unfinished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), soundFile);

  saveInAnotherRun(model, NetworkSave::finished);
  const std::string otherFinished = fileBytes("network.dat");
  EXPECT_EQ(fitAndSave(NetworkSave::unfinished),
            "The network.dat written since the start is kept as "
            "network.dat.previous.\n");
  EXPECT_EQ(fileBytes("network.dat.previous"), otherFinished);
  EXPECT_EQ(fitAndSave(NetworkSave::finished), "");
  EXPECT_EQ(fileBytes("network.dat.previous"), otherFinished);
  EXPECT_EQ(namesHere(), (Names{"network.dat", "network.dat.previous"}));
}

// What the journal holds is unknown when it cannot be read: no save
// replaces network.dat until it is gone, and the start says so.
TEST_F(RunSequenceTest, UnreadableJournalStopsEverySave) {
  const std::string unreadable =
      "Error: network.dat.journal cannot be read, so that which network.dat "
      "is a finished run's is unknown; network.dat is not replaced while it "
      "stays.\n";
  for (const std::string& journal :
       {std::string("not a journal\n"),
        std::string("marrowdale-learn journal 1\nunfinished 12 zz\n"),
        std::string(5000, '\n')}) {
    SCOPED_TRACE(journal.substr(0, 40));
    startAfresh();
    writeFile("network.dat", soundFile);
    writeFile("network.dat.journal", journal);
    EXPECT_EQ(startRun(), unreadable);
    EXPECT_EQ(fitAndSave(NetworkSave::finished), unreadable);
    EXPECT_EQ(fileBytes("network.dat"), soundFile);
    std::filesystem::remove("network.dat.journal");
    EXPECT_EQ(fitAndSave(NetworkSave::finished), keptPrevious);
  }
}

// A lock file left by a process killed during its save stands in the way
// of no later save, and every save removes its own.
TEST_F(RunSequenceTest, LockFileOfAKilledSaveIsTakenOver) {
  writeFile("network.dat.lock", "");
  EXPECT_EQ(fitAndSave(NetworkSave::unfinished), "");
  EXPECT_EQ(namesHere(), (Names{"network.dat", "network.dat.journal"}));
}

// --- What a save finds under the name network.dat --------------------------

// This program's own open and read take the place of the C library's for
// the code under test: the file named in readFault cannot be opened, as
// without the right to read it (a file of mode 000 or of another owner),
// or its reads fail, as on a failing device.
struct ReadFault {
  std::string name;
  int openError = 0;
  int readError = 0;
  int failingFile = -1;
};
static ReadFault readFault;

extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static const Open libraryOpen =
      reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  unsigned int mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, unsigned int);
    va_end(arguments);
  }
  if (readFault.name.empty() || readFault.name != path)
    return libraryOpen(path, flags, mode);
  if (readFault.openError != 0) {
    errno = readFault.openError;
    return -1;
  }
  readFault.failingFile = libraryOpen(path, flags, mode);
  return readFault.failingFile;
}

extern "C" ssize_t read(int file, void* buffer, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read libraryRead =
      reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  if (readFault.readError != 0 && file == readFault.failingFile) {
    errno = readFault.readError;
    return -1;
  }
  return libraryRead(file, buffer, count);
}

// Makes a special file under `name` in the working folder: a character
// device like /dev/null (false where mknod is not permitted), or a socket.
static bool makeNullDevice(const char* name) {
  return mknod(name, S_IFCHR | 0600, makedev(1, 3)) == 0;
}

static void makeSocket(const char* name) {
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
  EXPECT_EQ(
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  close(listening);
}

// What a run finds as network.dat at start, what it says, and what its
// first save does with it: a file that cannot be read or one too large is
// refused unread and moved aside (never replaced, never copied, never
// waited for); a device, a FIFO or a socket is refused unread and never
// moved or replaced; a symbolic link is read through but never replaced;
// a folder is left alone.
TEST_F(NetworkFileTest, FileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* what;
    std::function<void()> place;
    std::string loadMessage;
    std::string saveOutput;
    bool replaced;  // network.dat is a new regular file after the save
  };
  const std::string refusedKept = keptRefused("network.dat.refused");
  const std::string noWeights = "; no weights were loaded.\n";
  const std::string link =
      "Error: network.dat is a symbolic link; this run reads it but does not "
      "replace it.\n";
  const std::string linkNotReplaced =
      "Error: network.dat is a symbolic link; it is not replaced.\n";
  const std::string specialNotReplaced =
      "Error: network.dat is not a regular file; it is not replaced.\n";
  std::vector<Case> cases = {
      {"no right to read it",
       [] {
         writeFile("network.dat", soundFile);
         ASSERT_EQ(chmod("network.dat", 0), 0);
         readFault = {"network.dat", EACCES, 0, -1};
       },
       "Error: network.dat cannot be read: Permission denied" + noWeights,
       refusedKept, true},
      {"a failing device",
       [] {
         writeFile("network.dat", soundFile);
         readFault = {"network.dat", 0, EIO, -1};
       },
       "Error: network.dat cannot be read: Input/output error" + noWeights,
       refusedKept, true},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("network.dat", 0600), 0); },
       "Error: network.dat is not a regular file" + noWeights,
       specialNotReplaced, false},
      {"a socket", [] { makeSocket("network.dat"); },
       "Error: network.dat is not a regular file" + noWeights,
       specialNotReplaced, false},
      {"a file larger than any table",
       [] {
         writeFile("network.dat", soundFile);
         std::filesystem::resize_file("network.dat",
                                      marrowdale::Weights::largestFile + 1);
       },
       "Error: network.dat is larger than 268435456 bytes" + noWeights,
       refusedKept, true},
      {"a link to a table",
       [] {
         writeFile("target.dat", soundFile);
         std::filesystem::create_symlink("target.dat", "network.dat");
       },
       link, linkNotReplaced, false},
      {"a link to a device",
       [] { std::filesystem::create_symlink("/dev/zero", "network.dat"); },
       "Error: network.dat is not a regular file" + noWeights + link,
       linkNotReplaced, false},
      {"a folder", [] { std::filesystem::create_directory("network.dat"); },
       "Error: network.dat file not found!\n",
       "Error: network.dat could not be replaced; the previous file is "
       "kept.\n",
       false},
  };
  if (makeNullDevice("probe")) {
    std::filesystem::remove("probe");
    cases.push_back({"a character device",
                     [] { ASSERT_TRUE(makeNullDevice("network.dat")); },
                     "Error: network.dat is not a regular file" + noWeights,
                     specialNotReplaced, false});
  } else {
    std::cout << "a character device: skipped, mknod is not permitted "
                 "here\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startAfresh();
    c.place();
    struct stat before;
    ASSERT_EQ(lstat("network.dat", &before), 0);
    EXPECT_EQ(load(), c.loadMessage);
    EXPECT_EQ(save(), c.saveOutput);
    readFault = ReadFault();
    struct stat after;
    ASSERT_EQ(lstat("network.dat", &after), 0);
    EXPECT_EQ(S_ISREG(after.st_mode) && after.st_ino != before.st_ino,
              c.replaced);
    if (c.replaced) {
      // A new file with the usual rights, not those of the refused one.
      const mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(after.st_mode & 0777, 0666 & ~mask);
      // Kept by its name alone: the same file, not a copy.
      struct stat kept;
      ASSERT_EQ(lstat("network.dat.refused", &kept), 0);
      EXPECT_EQ(kept.st_ino, before.st_ino);
      EXPECT_EQ(kept.st_mode, before.st_mode);
    } else {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    if (std::filesystem::exists("target.dat")) {
      EXPECT_EQ(fileBytes("target.dat"), soundFile);
    }
  }
}

// Before a run learns it asks whether a save could start at all: what
// would stop every save is named, and the look leaves the folder as it
// was.
TEST_F(NetworkFileTest, SaveObstacleNamesWhatWouldStopEverySave) {
  struct Case {
    const char* what;
    std::function<void()> place;
    std::string obstacle;
  };
  const auto link = [](const char* name) {
    writeFile("target.dat", soundFile);
    std::filesystem::create_symlink("target.dat", name);
  };
  const Case cases[] = {
      {"an empty folder", [] {}, ""},
      {"a sound table", [] { writeFile("network.dat", soundFile); }, ""},
      {"a damaged table, which a save moves aside",
       [] { writeFile("network.dat", words({9})); }, ""},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("network.dat", 0600), 0); },
       "network.dat is a FIFO, which no save replaces"},
      {"a socket", [] { makeSocket("network.dat"); },
       "network.dat is a socket, which no save replaces"},
      {"a symbolic link", [&] { link("network.dat"); },
       "network.dat is a symbolic link, which no save replaces"},
      {"a folder", [] { std::filesystem::create_directory("network.dat"); },
       "network.dat is a folder, which no save replaces"},
      {"a journal that no run wrote",
       [] { writeFile("network.dat.journal", "not a journal\n"); },
       "network.dat.journal cannot be read or was written by no run"},
      {"a symbolic link as the lock file", [&] { link("network.dat.lock"); },
       "network.dat.lock is a symbolic link, not a lock file"},
      {"a FIFO as the lock file",
       [] { ASSERT_EQ(mkfifo("network.dat.lock", 0600), 0); },
       "network.dat.lock is a FIFO, not a lock file"},
      {"a folder as the lock file",
       [] { std::filesystem::create_directory("network.dat.lock"); },
       "network.dat.lock is a folder, not a lock file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startAfresh();
    c.place();
    const Names before = namesHere();
    EXPECT_EQ(Evaluator::saveObstacle(), c.obstacle);
    EXPECT_EQ(namesHere(), before);
    EXPECT_TRUE(!std::filesystem::exists("target.dat") ||
                fileBytes("target.dat") == soundFile);
  }
}

// A save that fails hands its cause (a name and the system's reason) to
// the run once its lines are out and its turn is over, and says false; a
// save that succeeds hands nothing on.
TEST_F(NetworkFileTest, FailedSaveHandsItsCauseToTheRun) {
  struct Case {
    const char* what;
    std::function<void()> place;
    std::string output;
    std::string cause;  // empty: the save succeeds
  };
  const Case cases[] = {
      {"an empty folder", [] {}, "", ""},
      {"a symbolic link as the lock file",
       [] {
         writeFile("target.dat", "");
         std::filesystem::create_symlink("target.dat", "network.dat.lock");
       },
       "Error: network.dat file not found.\n",
       "network.dat.lock is a symbolic link, not a lock file"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("network.dat", 0600), 0); },
       "Error: network.dat is not a regular file; it is not replaced.\n",
       "network.dat is a FIFO"},
      {"a folder", [] { std::filesystem::create_directory("network.dat"); },
       "Error: network.dat could not be replaced; the previous file is "
       "kept.\n",
       "network.dat: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startAfresh();
    c.place();
    std::vector<std::string> causes;
    bool lockFileThere = false;
    Evaluator::onFailedSave = [&](const std::string& cause) {
      causes.push_back(cause);
      lockFileThere = std::filesystem::is_regular_file(
          std::filesystem::symlink_status("network.dat.lock"));
    };
    testing::internal::CaptureStdout();
    const bool saved = model.saveNetwork();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    Evaluator::onFailedSave = nullptr;
    EXPECT_EQ(saved, c.cause.empty());
    EXPECT_EQ(causes, c.cause.empty() ? Names{} : Names{c.cause});
    EXPECT_FALSE(lockFileThere);
  }
}

// The rights of the file a save replaces pass to the new file and to the
// kept copy: a table only its owner may read stays so.
TEST_F(NetworkFileTest, SaveKeepsTheRightsOfTheFileItReplaces) {
  for (const mode_t mode : {0600u, 0640u, 0444u}) {
    SCOPED_TRACE(mode);
    startAfresh();
    writeFile("network.dat", soundFile);
    ASSERT_EQ(chmod("network.dat", mode), 0);
    load();
    weightTable.trees[13][0].push_back(nodeOf(1, 0, 1.0f, 1));
    EXPECT_EQ(save(NetworkSave::unfinished), keptPrevious);
    for (const char* name : {"network.dat", "network.dat.previous"}) {
      struct stat saved;
      ASSERT_EQ(stat(name, &saved), 0);
      EXPECT_EQ(saved.st_mode & 07777, mode) << name;
    }
  }
}

// --- The saves' syncs ------------------------------------------------------

// This program's own fsync takes the place of the C library's for the code
// under test. While the log is open it notes every call, with what was
// synced and whether network.dat was still the old file at that moment,
// and it fails the call it is told to fail, as a device error would.
struct SyncLog {
  bool open = false;
  std::string oldNetwork;   // network.dat's bytes when the log opened
  int32_t failingCall = 0;  // 1 for the first call; 0 for none
  Names calls;
};
static SyncLog syncLog;

// The working directory's name for an open file; "folder" for the folder.
static std::string nameOf(int file) {
  struct stat opened;
  if (fstat(file, &opened) != 0) return "not open";
  if (S_ISDIR(opened.st_mode)) return "folder";
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    struct stat named;
    if (stat(entry.path().c_str(), &named) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
      return entry.path().filename().string();
  }
  return "no name";
}

extern "C" int fsync(int file) {
  using Sync = int (*)(int);
  static const Sync librarySync =
      reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  if (!syncLog.open) return librarySync(file);
  const bool old = fileBytes("network.dat") == syncLog.oldNetwork;
  syncLog.calls.push_back(nameOf(file) + ", network.dat " +
                          (old ? "old" : "new"));
  if (static_cast<int32_t>(syncLog.calls.size()) == syncLog.failingCall) {
    errno = EIO;
    return -1;
  }
  return librarySync(file);
}

class NetworkSyncTest : public NetworkFileTest {
 protected:
  // A save with its syncs logged; the call numbered `failingCall` fails.
  std::string loggedSave(int32_t failingCall = 0,
                         NetworkSave kind = NetworkSave::finished) {
    syncLog = SyncLog{true, fileBytes("network.dat"), failingCall, {}};
    const std::string output = save(kind);
    syncLog.open = false;
    return output;
  }

  const std::string pid = std::to_string(getpid());
};

// Each file is synced before its rename puts it in place, and the folder
// after it; the kept copy and the journal are on the device before
// network.dat changes, and the journal goes only once the finished table
// is in place.
TEST_F(NetworkSyncTest, EachFileIsSyncedBeforeItsRenameAndTheFolderAfter) {
  struct Save {
    NetworkSave kind;
    std::string output;
    std::vector<const char*> calls;  // what is synced, in order
  };
  const Save saves[] = {
      {NetworkSave::finished,
       keptPrevious,
       {"network.dat.saving.", "network.dat.previous.saving.", "folder",
        "+folder"}},
      {NetworkSave::finished, "", {"network.dat.saving.", "+folder"}},
      {NetworkSave::unfinished,
       "",
       {"network.dat.saving.", "network.dat.journal.saving.", "folder",
        "+folder"}},
      {NetworkSave::finished,
       "",
       {"network.dat.saving.", "+folder", "+folder"}},
  };
  writeFile("network.dat", soundFile);
  load();
  uint32_t pattern = 1;
  for (const Save& save : saves) {
    SCOPED_TRACE(testing::PrintToString(save.calls));
    weightTable.trees[13][0].push_back(nodeOf(pattern += 2, 0, 1.0f, 1));
    EXPECT_EQ(loggedSave(0, save.kind), save.output);
    // A leading + marks a call made once network.dat is new; a file's
    // name ends in this process's number.
    Names expected;
    for (std::string call : save.calls) {
      const bool replaced = call[0] == '+';
      if (replaced) call.erase(0, 1);
      if (call != "folder") call += pid;
      expected.push_back(
          call + (replaced ? ", network.dat new" : ", network.dat old"));
    }
    EXPECT_EQ(syncLog.calls, expected);
  }
  EXPECT_EQ(namesHere(), (Names{"network.dat", "network.dat.previous"}));
}

// A failed sync is a failed save: network.dat stays the old file and no
// temporary file is left. Only when the folder's sync after the rename
// fails is the new file in place, and the run says that a power loss may
// still take it back; a refused file once moved aside stays there.
TEST_F(NetworkSyncTest, FailedSyncsAreFailedSaves) {
  const std::string writeFailed =
      "Error: network.dat could not be written; the previous file is kept.\n";
  const std::string keepFailed =
      "Error: the network.dat read at start could not be kept as "
      "network.dat.previous; it is not replaced.\n";
  const std::string journalFailed =
      "Error: network.dat.journal could not be written; network.dat is not "
      "replaced.\n";
  const std::string notSynced =
      "Error: the folder of network.dat could not be synced; a power loss "
      "may bring back the previous file.\n";
  struct Case {
    const char* what;
    std::string start;  // network.dat before the save, read at start
    NetworkSave kind;
    int32_t failingCall;
    std::string output;
    bool replaced;  // network.dat holds the new table
    Names names;
  };
  const NetworkSave finished = NetworkSave::finished;
  const NetworkSave unfinished = NetworkSave::unfinished;
  const Case cases[] = {
      {"the new file",
       soundFile,
       finished,
       1,
       writeFailed,
       false,
       {"network.dat"}},
      {"the copy of the start file",
       soundFile,
       finished,
       2,
       keepFailed,
       false,
       {"network.dat"}},
      {"the folder after the copy's rename",
       soundFile,
       finished,
       3,
       keepFailed,
       false,
       {"network.dat", "network.dat.previous"}},
      {"the folder after the rename",
       soundFile,
       finished,
       4,
       notSynced + keptPrevious,
       true,
       {"network.dat", "network.dat.previous"}},
      {"the folder after a refused file is moved aside",
       words({2}),
       finished,
       2,
       keptRefused("network.dat.refused"),
       true,
       {"network.dat", "network.dat.refused"}},
      {"the journal",
       soundFile,
       unfinished,
       4,
       journalFailed + keptPrevious,
       false,
       {"network.dat", "network.dat.previous"}},
      {"the folder after the journal's rename",
       soundFile,
       unfinished,
       5,
       journalFailed + keptPrevious,
       false,
       {"network.dat", "network.dat.journal", "network.dat.previous"}},
      {"the folder after an unfinished table's rename",
       soundFile,
       unfinished,
       6,
       notSynced + keptPrevious,
       true,
       {"network.dat", "network.dat.journal", "network.dat.previous"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startAfresh();
    writeFile("network.dat", c.start);
    load();
    weightTable.trees[13][0].push_back(nodeOf(1, 0, 1.0f, 1));
    EXPECT_EQ(loggedSave(c.failingCall, c.kind), c.output);
    EXPECT_EQ(fileBytes("network.dat") != c.start, c.replaced);
    EXPECT_EQ(namesHere(), c.names);
  }
}
// A finished table whose bytes equal an unfinished one's (a last type
// without samples changes nothing) is named by no journal when it is put
// in place: even where the journal is not removed after it (here the
// folder's sync after the rename fails), the next run takes the file for a
// finished one.
TEST_F(NetworkSyncTest, FinishedTableIsNeverNamedUnfinished) {
  EXPECT_EQ(save(NetworkSave::unfinished), "");
  const std::string unfinished = fileBytes("network.dat");
  EXPECT_EQ(loggedSave(3, NetworkSave::finished),
            "Error: the folder of network.dat could not be synced; a power "
            "loss may bring back the previous file.\n");
  EXPECT_EQ(fileBytes("network.dat"), unfinished);
  EXPECT_EQ(namesHere(), Names{"network.dat"});
  weightTable.clear();
  EXPECT_EQ(load(), "");
}

#endif
