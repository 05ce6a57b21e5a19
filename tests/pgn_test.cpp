// The game reader: tokens, game boundaries, results, FEN start positions,
// SAN decoding and hostile input files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pgn/GameFile.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"

using Tokens = std::vector<std::string>;

// A record's tag texts or tokens as plain strings, for comparison.
static Tokens texts(const TextList& list) {
  return Tokens(list.begin(), list.end());
}

// Feeds the text to loadStream, so these tests need no file. The store is fresh for each call,
// which is why the tests can count games from index 0.
static GameStore loadText(const std::string& text) {
  GameStore store;
  std::istringstream input(text);
  store.loadStream(input);
  return store;
}

// Builds the text as it stands between a tag's brackets: name, one space, quoted value. parseFen
// takes this form; a caller that goes through loadText has to add the brackets itself.
static std::string fenTag(const std::string& fen) {
  return "FEN \"" + fen + "\"";
}

// ---------------------------------------------------------------------------
// Tokens

struct TokenCase {
  std::string movetext;
  Tokens tokens;
};

TEST(GameStoreTokens, MovetextIsCutAsThePgnFormsDemand) {
  const std::vector<TokenCase> cases = {
      // Move numbers: a single digit keeps its dot, longer ones lose it.
      {"1. e4 e5", {"1.", "e4", "e5"}},
      {"1.e4", {"1.", "e4"}},
      {"12. Nf3", {"12", "Nf3"}},
      {"123.Nf3", {"123", "Nf3"}},
      {"12 34. e4", {"12 34", "e4"}},
      {"1...Nf6 2. d4", {"1.", "..Nf6", "2.", "d4"}},
      {"10...Nf6", {"10", "..Nf6"}},
      // A character standing alone is joined to the following word.
      {"! e5", {"!e5"}},
      {"1 e4", {"1e4"}},
      // Results, moves and glyphs come out whole; "*" stands alone.
      {"1-0", {"1-0"}},
      {"0-1", {"0-1"}},
      {"1/2-1/2", {"1/2-1/2"}},
      {"*e4", {"*", "e4"}},
      {"e4 Nf3 O-O exd8=Q+ $14", {"e4", "Nf3", "O-O", "exd8=Q+", "$14"}},
      // Words run to the next whitespace, through brackets.
      {"e4{c} d5", {"e4{c}", "d5"}},
      // Comments, variations and angle brackets are one token each.
      {"{a comment\nover two lines} e4", {"{a comment\nover two lines}", "e4"}},
      {"{[%eval 0.25] [%clk 0:04:52]} e4",
       {"{[%eval 0.25] [%clk 0:04:52]}", "e4"}},
      {"(1... e5 2. Nf3) d5", {"(1... e5 2. Nf3)", "d5"}},
      {"(a (b) c)", {"(a (b)", "c)"}},
      {"<reserved text> e4", {"<reserved text>", "e4"}},
      // Rest-of-line comments and escape lines are not recognised.
      {"; rest of line\n%escape", {";rest", "of", "line", "%escape"}},
      // The input ending inside a construct keeps what was read.
      {"9", {"9"}},
      {"9 \n", {"9"}},
      {"12", {"12"}},
      {"e", {"e"}},
      {"{unclosed comment", {"{unclosed comment}"}},
      {"e4 (unclosed", {"e4", "(unclosed)"}},
      // Line ends of any kind are whitespace outside raw text.
      {"1.\r\ne4\r\n{x\r\ny}\r\n1-0\r\n", {"1.", "e4", "{x\r\ny}", "1-0"}},
      {"\t\v\f e4", {"e4"}},
  };
  for (const TokenCase& c : cases) {
    // The trace prints the input of the failing row, since the assertions below share one line for
    // the whole table.
    SCOPED_TRACE(c.movetext);
    const GameStore store = loadText(c.movetext);
    // No row has a tag, so its text has to form a single game without tag texts. The size is
    // asserted first because games[0] does not exist in an empty store.
    ASSERT_EQ(store.size(), 1);
    EXPECT_TRUE(store.games[0].tagTexts.empty());
    EXPECT_EQ(texts(store.games[0].tokens), c.tokens);
  }
}

// ---------------------------------------------------------------------------
// Tags and game boundaries

TEST(GameStoreGames, TagTextsAreKeptAsWrittenBetweenTheBrackets) {
  // The second tag holds an escaped quote. The backslash, the quotation marks and the double space
  // in the first tag must all survive, as tag texts are neither unescaped nor squeezed.
  const GameStore store =
      loadText("[Event \"Club  game\"]\n[Site \"a\\\"b\"]\n\n1. e4 1-0\n");
  ASSERT_EQ(store.size(), 1);
  EXPECT_EQ(texts(store.games[0].tagTexts),
            (Tokens{"Event \"Club  game\"", "Site \"a\\\"b\""}));
  EXPECT_EQ(texts(store.games[0].tokens), (Tokens{"1.", "e4", "1-0"}));
}

TEST(GameStoreGames, OnlyABracketThatBeginsATokenStartsANewGame) {
  // In the first line the brackets stand inside a comment, a variation, angle brackets and the
  // word "e5[c]", so no token begins with them. In the second line "*" is a token by itself, so
  // the "[" touching it does begin one and opens the third game.
  const GameStore store = loadText(
      "[A \"1\"]\n1. e4 {see [%clk 1]} (1. d4 [x]) <a [b> e5[c] *\n"
      "[B \"2\"]\n1. d4 *[C \"3\"]\n1. c4 *\n");
  ASSERT_EQ(store.size(), 3);
  EXPECT_EQ(texts(store.games[0].tokens),
            (Tokens{"1.", "e4", "{see [%clk 1]}", "(1. d4 [x])", "<a [b>",
                    "e5[c]", "*"}));
  EXPECT_EQ(texts(store.games[1].tagTexts), (Tokens{"B \"2\""}));
  EXPECT_EQ(texts(store.games[1].tokens), (Tokens{"1.", "d4", "*"}));
  EXPECT_EQ(texts(store.games[2].tagTexts), (Tokens{"C \"3\""}));
}

TEST(GameStoreGames, TextBeforeTheFirstTagIsAGameOfItsOwn) {
  const GameStore store = loadText("{intro}\nnote\n[Event \"a\"]\n1. e4 *\n");
  ASSERT_EQ(store.size(), 2);
  EXPECT_TRUE(store.games[0].tagTexts.empty());
  EXPECT_EQ(texts(store.games[0].tokens), (Tokens{"{intro}", "note"}));
  // List 11 holds the white king and square 4 is e1: a game without any tag still receives the
  // standard start position.
  EXPECT_EQ(store.games[0].startSquares.list(11), (std::vector<int32_t>{4}));
  EXPECT_EQ(texts(store.games[1].tagTexts), (Tokens{"Event \"a\""}));
}

TEST(GameStoreGames, ATagValueHoldingABracketIsCutThere) {
  // The tag text ends at the first "]", quoted or not. What follows, b"], is then movetext, and
  // once a game has movetext the next "[" opens a new game. That is why the Site tag ends up in a
  // second game and not beside Event.
  const GameStore store = loadText("[Event \"a]b\"]\n[Site \"s\"]\n1. e4 *\n");
  ASSERT_EQ(store.size(), 2);
  EXPECT_EQ(texts(store.games[0].tagTexts), (Tokens{"Event \"a"}));
  EXPECT_EQ(texts(store.games[0].tokens), (Tokens{"b\"]"}));
  EXPECT_EQ(texts(store.games[1].tagTexts), (Tokens{"Site \"s\""}));
  EXPECT_EQ(texts(store.games[1].tokens), (Tokens{"1.", "e4", "*"}));
}

TEST(GameStoreGames, InputEndingInTheTagsCompletesTheLastGame) {
  struct Case {
    std::string text;
    Tokens lastTags;
  };
  // The last row stops inside a tag. Its text is kept as far as it was read and gets no closing
  // bracket, unlike an unclosed comment, which does get its brace.
  const std::vector<Case> cases = {
      {"[Event \"a\"]\n1. e4 *\n[Event \"b\"]", {"Event \"b\""}},
      {"[Event \"a\"]\n1. e4 *\n[Event \"b\"]\n\n", {"Event \"b\""}},
      {"[Event \"a\"]\n1. e4 *\n[Event \"unfinished", {"Event \"unfinished"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GameStore store = loadText(c.text);
    ASSERT_EQ(store.size(), 2);
    EXPECT_EQ(texts(store.games[1].tagTexts), c.lastTags);
    EXPECT_TRUE(store.games[1].tokens.empty());
    // Black's king on e8, square 60, shows that a game completed by the end of the input also has
    // its start position filled in.
    EXPECT_EQ(store.games[1].startSquares.list(5), (std::vector<int32_t>{60}));
  }
}

// A game comes into being with its first tag or token, so whitespace of whatever kind leaves the
// store empty.
TEST(GameStoreGames, BlankInputAddsNoGame) {
  for (const std::string text : {"", " ", "\n\r\n\t  \v\f\n"}) {
    EXPECT_EQ(loadText(text).size(), 0);
  }
}

TEST(GameStoreGames, LaterLoadsAppendAfterTheEarlierGames) {
  GameStore store;
  std::istringstream first("[Event \"1\"]\n1. e4 *\n[Event \"2\"]\n1. d4 *\n");
  std::istringstream second("[Event \"3\"]\n1. c4 *\n");
  // The second call must keep what the first one stored and must not continue its last game: the
  // new tag becomes game 2, after games 0 and 1.
  store.loadStream(first);
  store.loadStream(second);
  ASSERT_EQ(store.size(), 3);
  EXPECT_EQ(texts(store.games[2].tagTexts), (Tokens{"Event \"3\""}));
}

// Each game starts at its first character: a tag, or for text before the
// first tag its first token; a game can begin right after a comment, and
// past the reader's first chunk of input.
TEST(GameStoreGames, OffsetsTellWhereEachGameBegins) {
  // These 70,002 characters push the last tag far into the input. Its offset is right only if it
  // counts from the start of the input and not from the start of a refilled buffer.
  const std::string longComment = "{" + std::string(70000, 'x') + "}";
  const std::string text =
      "\xEF\xBB\xBF\n\n  {intro} 1. e4\n"
      "[Event \"a\"]\n1. e4 {c}[Event \"b\"]\n1. d4 " +
      longComment + " *\n\n[Event \"c\"] 1. c4 *\n";
  const GameStore store = loadText(text);
  ASSERT_EQ(store.size(), 4);
  // Offsets are byte positions in the raw input, skipped bytes included. The mark takes 3 bytes,
  // the line ends 2 and the spaces 2, so "{intro}" begins at 7.
  EXPECT_EQ(store.gameOffsets,
            (std::vector<uint64_t>{
                text.find("{intro}"), text.find("[Event \"a"),
                text.find("[Event \"b"), text.find("[Event \"c")}));
}

TEST(GameStoreGames, GameAtRewindsAndRefusesIndicesOutside) {
  GameStore store = loadText("1. e4 e5 2. Nf3 *\n[Event \"b\"]\n1. d4 *\n");
  ASSERT_EQ(store.size(), 2);
  EXPECT_EQ(store.gameAt(-1), nullptr);
  EXPECT_EQ(store.gameAt(2), nullptr);
  // The pointer leads to the record inside the store, not to a copy, so a cursor moved through it
  // stays moved until gameAt is called again.
  EXPECT_EQ(store.gameAt(1), &store.games[1]);

  GameRecord* game = store.gameAt(0);
  ASSERT_EQ(game, &store.games[0]);
  int32_t v[6];
  ASSERT_TRUE(game->nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  // The two calls pass over "1." and read e4, then e5. v[2] is the target rank counted from 0, so
  // e5 gives 4 and e4 gives 3.
  ASSERT_TRUE(game->nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(v[2], 4);  // e5
  // Fetching the game again sets its cursor back to 0. Code that is halfway through a game must
  // therefore keep its pointer instead of calling gameAt once more.
  game = store.gameAt(0);
  EXPECT_EQ(game->cursor, 0);
  ASSERT_TRUE(game->nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(v[2], 3);  // e4 again
}

// ---------------------------------------------------------------------------
// Results

TEST(GameRecordResult, TheLastResultMarkerOfTheMovetextDecides) {
  // A marker counts when it is a whole token: "1-0!" and results inside comments or variations do
  // not. "*" is a marker too, so it overrides an earlier "1-0". The Result tag has no say, as the
  // last row shows.
  struct Case {
    std::string pgn;
    int32_t result;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"1. e4 1-0", WhiteWon},
      {"1. e4 0-1", BlackWon},
      {"1. e4 1/2-1/2", Drawn},
      {"1. e4 *", Undecided},
      {"1. e4 e5", Undecided},
      {"1. e4 1-0 {later} 0-1 {end}", BlackWon},
      {"1. e4 1-0 *", Undecided},
      {"1. e4 {1-0} (0-1) 1/2", Undecided},
      {"1. e4 1-0!", Undecided},
      {"[Result \"1-0\"]\n1. e4", Undecided},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pgn);
    const GameStore store = loadText(c.pgn);
    ASSERT_EQ(store.size(), 1);
    EXPECT_EQ(store.games[0].gameResult(), c.result);
  }
}

// ---------------------------------------------------------------------------
// FEN start positions

using SquareLists = std::array<std::vector<int32_t>, 12>;

// Squares run from a1 = 0 along the ranks to h8 = 63. Lists 0 to 5 are Black's pawns, rooks,
// bishops, knights, queens and king; lists 6 to 11 are White's in the same order.
TEST(GameRecordFen, StandardStartTagGivesTheInitialPosition) {
  GameRecord game;
  ASSERT_TRUE(game.parseFen(standardStartTag));
  // clang-format off
  const SquareLists expected = {{
      {48, 49, 50, 51, 52, 53, 54, 55}, {56, 63}, {58, 61}, {57, 62}, {59}, {60},
      {8, 9, 10, 11, 12, 13, 14, 15}, {0, 7}, {2, 5}, {1, 6}, {3}, {4},
  }};
  // clang-format on
  EXPECT_EQ(game.startSquares.lists(), expected);
  EXPECT_EQ(game.sideToMove, 1);
  // The four flags stand in the order K, Q, k, q, White's before Black's.
  EXPECT_EQ(game.castlingRights, (std::array<uint8_t, 4>{1, 1, 1, 1}));
  // 64 is one past the last square and means that there is no en passant square.
  EXPECT_EQ(game.enPassantSquare, 64);
  EXPECT_EQ(game.halfmoveClock, 0);
  EXPECT_EQ(game.fullmoveNumber, 1);
}

TEST(GameRecordFen, FieldsAfterThePlacementAreRead) {
  // En passant squares are rank * 8 + file: e3 is 2 * 8 + 4 = 20 and h6 is 5 * 8 + 7 = 47. Side
  // letters are read in either case, an unknown letter such as "x" gives White, and runs of spaces
  // separate fields like a single one.
  struct Case {
    std::string fen;
    uint8_t side;
    std::array<uint8_t, 4> castling;
    int32_t enPassant;
    int32_t halfmove;
    int32_t fullmove;
  };
  const std::vector<Case> cases = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       0,
       {1, 1, 1, 1},
       20,
       0,
       1},
      {"2r2r2/1Q3pkp/p4np1/qp6/4B3/1P2P2P/P4PP1/R4RK1 b - - 7 20",
       0,
       {0, 0, 0, 0},
       64,
       7,
       20},
      {"4k3/8/8/8/8/8/8/4K3 w Kq - 12 345", 1, {1, 0, 0, 1}, 64, 12, 345},
      {"4k3/8/8/8/8/8/8/4K3 W kQ h6 0 1", 1, {0, 1, 1, 0}, 47, 0, 1},
      {"4k3/8/8/8/8/8/8/4K3 B - a3 0 1", 1, {0, 0, 0, 0}, 16, 0, 1},
      {"4k3/8/8/8/8/8/8/4K3   x   -   -   3   4", 1, {0, 0, 0, 0}, 64, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    GameRecord game;
    // 7 is neither side's value, so the check below fails if parseFen leaves the side untouched,
    // for instance on the unknown letter "x".
    game.sideToMove = 7;
    ASSERT_TRUE(game.parseFen(fenTag(c.fen)));
    EXPECT_EQ(game.sideToMove, c.side);
    EXPECT_EQ(game.castlingRights, c.castling);
    EXPECT_EQ(game.enPassantSquare, c.enPassant);
    EXPECT_EQ(game.halfmoveClock, c.halfmove);
    EXPECT_EQ(game.fullmoveNumber, c.fullmove);
  }
}

TEST(GameRecordFen, MalformedRanksAreClosedAsTheyStand) {
  // The white king stands in the last rank, so its square tells whether the reader still counts
  // ranks correctly after a malformed first one. In "4k4/" the files add up to 9; the rank closes
  // by overflow, and if the "/" then closed another, the white king would miss square 0.
  struct Case {
    std::string fen;
    int32_t blackKing;
    int32_t whiteKing;
  };
  const std::vector<Case> cases = {
      {"k/8/8/8/8/8/8/K w - - 0 1", 56, 0},      // short ranks close at "/"
      {"4k4/8/8/8/8/8/8/K7 w - - 0 1", 60, 0},   // the overflow eats the "/"
      {"9k6/8/8/8/8/8/8/K7 w - - 0 1", 56, 0},   // "9" adds nothing
      {"x0k6/8/8/8/8/8/8/K7 w - - 0 1", 56, 0},  // nor do "x" and "0"
      {"7k/8/8/8/8/8/8/7K", 63, 7},              // no fields at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    GameRecord game;
    ASSERT_TRUE(game.parseFen(fenTag(c.fen)));
    EXPECT_EQ(game.startSquares.list(5), (std::vector<int32_t>{c.blackKing}));
    EXPECT_EQ(game.startSquares.list(11), (std::vector<int32_t>{c.whiteKing}));
  }
}

TEST(GameRecordFen, PlacementsTheBoardCannotHoldAreRejected) {
  // The limits tested are one king a side, at most 16 pieces a side and no pawn of either colour
  // on the first or last rank. Two full pawn ranks and a king make 8 + 8 + 1 = 17 and fail; one
  // pawn fewer makes 16 and passes.
  struct Case {
    // The whole tag text, not just the FEN, because one row leaves out the quotation mark.
    std::string tagText;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {fenTag("8/8/8/8/8/8/8/4K3 w - - 0 1"), false},     // no black king
      {fenTag("4k3/8/8/8/8/8/8/8 w - - 0 1"), false},     // no white king
      {fenTag("4k3/8/8/8/8/8/8/3KK3 w - - 0 1"), false},  // two white kings
      {"FEN 4k3/8/8/8/8/8/8/4K3 w - - 0 1", false},       // no quotation mark
      {fenTag("4k3/8/8/8/PPPPPPPP/PPPPPPPP/8/4K3 w - - 0 1"),
       false},  // 17 white
      {fenTag("4k3/pppppppp/pppppppp/8/8/8/8/4K3 w - - 0 1"),
       false},  // 17 black
      {fenTag("4k3/8/8/8/PPPPPPPP/PPPPPPP1/8/4K3 w - - 0 1"),
       true},                                             // 16 white
      {fenTag("P3k3/8/8/8/8/8/8/4K3 w - - 0 1"), false},  // pawn on rank 8
      {fenTag("p3k3/8/8/8/8/8/8/4K3 w - - 0 1"), false},
      {fenTag("4k3/8/8/8/8/8/8/p3K3 w - - 0 1"), false},  // pawn on rank 1
      {fenTag("4k3/8/8/8/8/8/8/P3K3 w - - 0 1"), false},
      {fenTag("4k3/P6p/8/8/8/8/p6P/4K3 w - - 0 1"), true},  // ranks 2 and 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagText);
    GameRecord game;
    // These values differ from what the rejected rows would set: "w" would give 1 and "-" would
    // give 64. Finding 0 and 33 afterwards proves that a rejected tag leaves those fields as they
    // were.
    game.sideToMove = 0;
    game.enPassantSquare = 33;
    EXPECT_EQ(game.parseFen(c.tagText), c.accepted);
    // The checks below describe a rejection: the piece lists are emptied, even though the
    // placement had already been read into them, and the other fields keep their values.
    if (c.accepted) continue;
    for (const std::vector<int32_t>& list : game.startSquares.lists()) {
      EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(game.sideToMove, 0);
    EXPECT_EQ(game.enPassantSquare, 33);
  }
}

TEST(GameRecordFen, LongCountersDoNotOverflow) {
  GameRecord game;
  // The halfmove count is far beyond 32 bits. No value is demanded for it here; the tag must still
  // be accepted and the move number after it must be read from its own place.
  EXPECT_TRUE(
      game.parseFen(fenTag("4k3/8/8/8/8/8/8/4K3 w - - 99999999999999 1")));
  EXPECT_EQ(game.fullmoveNumber, 1);
}

TEST(GameStoreFen, TheLastFenTagOfAGameDecidesItsStart) {
  const std::string alone = "7k/8/8/8/8/8/8/K7 b - - 0 1";
  const std::string standard =
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  struct Case {
    // A rejected tag empties the lists, so a good tag after a bad one starts from nothing. A tag
    // after a good one adds to the pieces already there and is usually rejected for it; the game
    // then falls back to the standard start.
    std::string tags;
    std::string expectedFen;
  };
  const std::vector<Case> cases = {
      {"[Event \"x\"]", standard},
      {"[FEN \"" + alone + "\"]", alone},
      {"[fen \"" + alone + "\"]", alone},
      {"[Fen \"" + alone + "\"]", alone},
      {"[FeN \"" + alone + "\"]", standard},
      {"[FEN\t\"" + alone + "\"]", standard},
      {"[ FEN \"" + alone + "\"]", standard},
      {"[FEN \"8/8/8/8/8/8/8/4K3 w - - 0 1\"]", standard},
      // Both placements land in the same lists: two kings a side.
      {"[FEN \"" + alone + "\"]\n[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]",
       standard},
      {"[FEN \"8/8/8/8/8/8/8/4K3 w - - 0 1\"]\n[FEN \"" + alone + "\"]", alone},
      // A second placement without kings puts a queen on the white king.
      {"[FEN \"" + alone + "\"]\n[FEN \"8/8/8/8/8/8/8/Q7 w - - 0 1\"]",
       standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    const GameStore store = loadText(c.tags + "\n\n1. e4 *\n");
    ASSERT_EQ(store.size(), 1);
    // The expected position comes from the same parseFen, so this test shows which tag was chosen;
    // whether a FEN is read correctly is checked by the tests above.
    GameRecord expected;
    ASSERT_TRUE(expected.parseFen(fenTag(c.expectedFen)));
    EXPECT_EQ(store.games[0].startSquares, expected.startSquares);
    // The lone-king FEN has Black to move and the standard start has White, so a side left over
    // from a rejected tag would show here.
    EXPECT_EQ(store.games[0].sideToMove, expected.sideToMove);
  }
}

// The FEN text a position for engines starts from: the last tag the
// loader takes for a FEN tag, by the same names.
TEST(GameStoreFen, FenTagValueIsTheLastFenTagsText) {
  const std::string alone = "7k/8/8/8/8/8/8/K7 b - - 0 1";
  const std::string other = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[Event \"x\"]", ""},
      {"[fen \"" + alone + "\"]", alone},
      {"[FeN \"" + alone + "\"]", ""},
      {"[FEN \"" + alone + "\"]\n[FEN \"" + other + "\"]", other},
      {"[FEN \"" + alone + "\"]\n[Event \"x\"]", alone},
  };
  for (const auto& [tags, value] : cases) {
    SCOPED_TRACE(tags);
    const GameStore store = loadText(tags + "\n\n1. e4 *\n");
    ASSERT_EQ(store.size(), 1);
    EXPECT_EQ(store.games[0].fenTagValue(), value);
  }
}

// ---------------------------------------------------------------------------
// SAN decoding

struct MoveCase {
  std::string token;
  // False for tokens that look like a move but cannot be decoded; their values are not compared.
  bool decoded;
  // fromRank, fromFile, toRank, toFile, pieceKind, promotion
  std::array<int32_t, 6> values;
};

// Ranks and files count from 0, with 8 for "not given", and promotion 6 means none. Kinds run pawn
// 0, knight 1, bishop 2, rook 3, queen 4, king 5, which is not the order of the start lists.
// "Qh4xe1" gives from rank 3, file 7, to rank 0, file 4, kind 4, no promotion. Castling fills in
// just the king and its target file, 6 or 2.
TEST(GameRecordSan, TokensDecodeIntoTheSixValues) {
  const std::vector<MoveCase> cases = {
      {"e4", true, {8, 8, 3, 4, 0, 6}},
      {"exd5", true, {8, 4, 4, 3, 0, 6}},
      {"Nf3", true, {8, 8, 2, 5, 1, 6}},
      {"Nbd7", true, {8, 1, 6, 3, 1, 6}},
      {"R1e2", true, {0, 8, 1, 4, 3, 6}},
      {"Qh4xe1", true, {3, 7, 0, 4, 4, 6}},
      {"exd8=Q+", true, {8, 4, 7, 3, 0, 4}},
      {"Kxe2!?", true, {8, 8, 1, 4, 5, 6}},
      {"O-O", true, {8, 8, 8, 6, 5, 6}},
      {"O-O-O#", true, {8, 8, 8, 2, 5, 6}},
      {"O-O+", true, {8, 8, 8, 6, 5, 6}},
      {"b1=N", true, {8, 8, 0, 1, 0, 1}},
      {"gxh8=B#", true, {8, 6, 7, 7, 0, 2}},
      {"a1=R!!", true, {8, 8, 0, 0, 0, 3}},
      {"Pe4", true, {8, 8, 3, 4, 0, 6}},
      {"Bxc6+?!", true, {8, 8, 5, 2, 2, 6}},
      {"Rdf8", true, {8, 3, 7, 5, 3, 6}},
      {"e8Q", false, {}},
      {"e.p.", false, {}},
      {"Nf3$1", false, {}},
      {"O-O-O-O", false, {}},
      {"Oe4x", false, {}},
      {"a", false, {}},
      {"h9", false, {}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.token);
    GameRecord game;
    game.tokens = {c.token, "e4"};
    std::array<int32_t, 6> v = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(game.nextMove(v[0], v[1], v[2], v[3], v[4], v[5]), c.decoded);
    // A move-like token that fails to decode is still consumed, and the call returns false at once
    // without going on to the "e4" behind it. A false result therefore does not prove that the
    // game is over; the cursor has to be compared with the number of tokens.
    EXPECT_EQ(game.cursor, 1);
    if (c.decoded) {
      EXPECT_EQ(v, c.values);
    }
  }
}

TEST(GameRecordSan, TokensThatAreNoMovesArePassedOver) {
  GameRecord game;
  // In contrast to tokens that fail to decode, these are skipped within a single call. "Nc3" has
  // index 11, so after the first call the cursor stands at 12.
  game.tokens = {"1.",  "{Nf3}", "(1... d5)", "$1",   "<e4>",
                 "nf3", "0-0",   "..Nf6",     ".",    "1-0",
                 "*",   "Nc3",   "1/2-1/2",   "{end}"};
  int32_t v[6];
  ASSERT_TRUE(game.nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(game.cursor, 12);
  EXPECT_EQ(v[3], 2);  // c3
  // The rest is walked, then every call fails at once, values untouched.
  v[0] = -5;
  EXPECT_FALSE(game.nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(game.cursor, 14);
  EXPECT_FALSE(game.nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(game.cursor, 14);
  EXPECT_EQ(v[0], -5);
}

TEST(GameRecordSan, MovesOfALoadedGameComeInOrder) {
  // '1...Nf6' loses its move: '..Nf6' is no move token.
  GameStore store = loadText("1. d4 1...Nf6 2. c4 {good} e6?! 3. Nc3 $1 1-0");
  GameRecord* game = store.gameAt(0);
  ASSERT_NE(game, nullptr);
  std::vector<std::vector<int32_t>> moves;
  int32_t v[6];
  // This loop reaches the end of the game because no token here looks like a move and fails to
  // decode; such a token would end it early.
  while (game->nextMove(v[0], v[1], v[2], v[3], v[4], v[5])) {
    // The six values are copied out, since the next call writes into the same array.
    moves.emplace_back(v, v + 6);
  }
  const std::vector<std::vector<int32_t>> expected = {{8, 8, 3, 3, 0, 6},
                                                      {8, 8, 3, 2, 0, 6},
                                                      {8, 8, 5, 4, 0, 6},
                                                      {8, 8, 2, 2, 1, 6}};
  EXPECT_EQ(moves, expected);
}

TEST(GameRecordSan, AGameWithoutMovesHasNone) {
  GameStore store = loadText("[Event \"e\"]\n{no moves} 1/2-1/2\n");
  GameRecord* game = store.gameAt(0);
  ASSERT_NE(game, nullptr);
  int32_t v[6];
  EXPECT_FALSE(game->nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  // A record that was never loaded has no tokens, so the call returns false and the cursor stays
  // at 0.
  GameRecord empty;
  EXPECT_FALSE(empty.nextMove(v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(empty.cursor, 0);
}

// ---------------------------------------------------------------------------
// Files

class GameStoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    // Clock and random number together keep test processes that run at the same time out of each
    // other's directories.
    directory = std::filesystem::temp_directory_path() /
                ("marrowdale-pgn-" + std::to_string(stamp) + "-" +
                 std::to_string(std::random_device{}()));
    std::filesystem::create_directories(directory);
  }
  void TearDown() override {
    // With an error code, a failed clean-up does not throw out of the teardown. remove_all does
    // not follow symbolic links, so a link back to the directory is simply deleted.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }

  // Binary mode and the explicit size keep NUL bytes and line ends exactly as given. The stream is
  // closed when the function returns, so the file is complete before a caller loads the path.
  std::string write(const std::string& name, const std::string& content) {
    const std::filesystem::path path = directory / name;
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
  }

  std::filesystem::path directory;
};

TEST_F(GameStoreFiles, PathsThatAreNoReadableFileAddNothing) {
  GameStore store;
  // One game is loaded first, so that the failing loads below can be seen to leave earlier games
  // alone.
  ASSERT_TRUE(store.load(write("one.pgn", "[Event \"a\"]\n1. e4 *\n")));
  ASSERT_EQ(store.size(), 1);

  // Opening a FIFO that has no writer never returns: if this test hangs,
  // the loader opened it.
  const std::filesystem::path fifo = directory / "fifo.pgn";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory_symlink(directory, directory / "dirlink");
  // The link to a directory has to be refused like the directory itself. "/dev/zero" has no end,
  // so a loader that began to read it would not come back.
  for (const std::string& path :
       {(directory / "missing.pgn").string(), directory.string(), fifo.string(),
        (directory / "dirlink").string(), std::string("/dev/null"),
        std::string("/dev/zero"), std::string(),
        // Cut at the NUL, this would name the file loaded above.
        (directory / "one.pgn").string() + std::string(1, '\0') + "x"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(store.load(path));
    EXPECT_EQ(store.size(), 1);
  }
}

TEST_F(GameStoreFiles, FilesAreReadInLoadOrder) {
  GameStore store;
  const std::string first =
      write("a.pgn", "[E \"1\"]\n1. e4 *\n[E \"2\"]\n1. d4 *");
  // A link to a regular file is followed, and loading the same content twice is no reason to drop
  // it: the three loads give 2 + 1 + 2 = 5 games.
  std::filesystem::create_symlink(first, directory / "link.pgn");
  ASSERT_TRUE(store.load(first));
  ASSERT_TRUE(store.load(write("b.pgn", "[E \"3\"]\n1. c4 *\n")));
  ASSERT_TRUE(store.load((directory / "link.pgn").string()));
  ASSERT_EQ(store.size(), 5);
  EXPECT_EQ(texts(store.games[2].tagTexts), (Tokens{"E \"3\""}));
  EXPECT_EQ(texts(store.games[4].tagTexts), (Tokens{"E \"2\""}));
}

TEST_F(GameStoreFiles, EmptyAndBlankFilesLoadWithoutGames) {
  GameStore store;
  // A true result says that the file was read, not that it held games.
  EXPECT_TRUE(store.load(write("empty.pgn", "")));
  EXPECT_TRUE(store.load(write("blank.pgn", " \r\n\t\n\n")));
  EXPECT_EQ(store.size(), 0);
}

TEST_F(GameStoreFiles, NulBytesAreOrdinaryCharacters) {
  GameStore store;
  const char raw[] = "[Event \"a\0b\"]\n1. e4\0e5 \0 *\n";
  // The size has to be given, since a string built from the pointer alone would stop at the first
  // NUL. The 1 taken off is the literal's own terminator.
  const std::string text(raw, sizeof raw - 1);
  ASSERT_TRUE(store.load(write("nul.pgn", text)));
  ASSERT_EQ(store.size(), 1);
  EXPECT_EQ(texts(store.games[0].tagTexts),
            (Tokens{std::string("Event \"a\0b\"", 11)}));
  // The lone NUL is treated like any other character standing alone and is joined to the next
  // word. That is why the "*" does not come out as a token of its own here.
  EXPECT_EQ(texts(store.games[0].tokens),
            (Tokens{"1.", std::string("e4\0e5", 5), std::string("\0*", 2)}));
}

TEST_F(GameStoreFiles, CarriageReturnsStayOnlyInsideRawText) {
  GameStore store;
  const std::string text =
      "[Event \"a\"]\r\n[FEN \"7k/8/8/8/8/8/8/K7 b - - 0 1\"]\r\n\r\n"
      "1... Kg7 {two\r\nlines} 2. Kb2 0-1\r\n";
  ASSERT_TRUE(store.load(write("crlf.pgn", text)));
  ASSERT_EQ(store.size(), 1);
  const GameRecord& game = store.games[0];
  EXPECT_EQ(texts(game.tagTexts),
            (Tokens{"Event \"a\"", "FEN \"7k/8/8/8/8/8/8/K7 b - - 0 1\""}));
  // With a space after the dots, ".." is a token by itself and Kg7 remains a readable move.
  // Written as "1...Kg7" it would be "..Kg7" and be skipped.
  EXPECT_EQ(texts(game.tokens),
            (Tokens{"1.", "..", "Kg7", "{two\r\nlines}", "2.", "Kb2", "0-1"}));
  EXPECT_EQ(game.startSquares.list(11), (std::vector<int32_t>{0}));
  EXPECT_EQ(game.sideToMove, 0);
  EXPECT_EQ(game.gameResult(), BlackWon);
}

TEST_F(GameStoreFiles, TokensAndLinesOfSeveralMegabytesStayWhole) {
  const std::string comment = "{" + std::string(5 << 20, 'x') + "}";
  std::string line;
  for (int i = 0; i < 500000; ++i) line += "Nf3 ";
  GameStore store;
  ASSERT_TRUE(
      store.load(write("long.pgn", "1. e4 " + comment + " " + line + "*")));
  ASSERT_EQ(store.size(), 1);
  const TextList& tokens = store.games[0].tokens;
  // Three tokens come before the repeated moves: "1.", "e4" and the comment. The moves fill
  // indices 3 to 500002 and "*" follows.
  ASSERT_EQ(tokens.size(), 3u + 500000u + 1u);
  EXPECT_EQ(tokens[2], comment);
  EXPECT_EQ(tokens[500002], "Nf3");
  EXPECT_EQ(tokens.back(), "*");
}

TEST_F(GameStoreFiles, BinaryNoiseLoadsIntoTextNoLongerThanTheFile) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 generator(20261218);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(generator());
  GameStore store;
  ASSERT_TRUE(store.load(write("noise.pgn", noise)));
  size_t kept = 0;
  for (const GameRecord& game : store.games) {
    for (std::string_view text : game.tagTexts) kept += text.size();
    for (std::string_view text : game.tokens) kept += text.size();
  }
  EXPECT_GT(store.size(), 0);
  // Closing brackets may be added to constructs cut off by the end.
  EXPECT_LE(kept, noise.size() + 1);
}

// A byte-order mark opens many files exported on other systems; read as
// text it would make a game of its own and take the first tag with it.
TEST_F(GameStoreFiles, AByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string game =
      "[FEN \"7k/8/8/8/8/8/8/K7 b - - 0 1\"]\n[Event \"a\"]\n\n1... Kg7 0-1\n";
  GameStore plain;
  ASSERT_TRUE(plain.load(write("plain.pgn", game)));
  GameStore marked;
  ASSERT_TRUE(marked.load(write("marked.pgn", mark + game + mark + game)));
  ASSERT_EQ(plain.size(), 1);
  // The second copy's FEN tag sinks into the first game's movetext. Its Event tag does begin a
  // token and opens the second game, which is why that game has one tag text.
  ASSERT_EQ(marked.size(), 2);
  EXPECT_EQ(texts(marked.games[0].tagTexts), texts(plain.games[0].tagTexts));
  EXPECT_EQ(marked.games[0].startSquares, plain.games[0].startSquares);
  EXPECT_EQ(marked.games[0].sideToMove, 0);
  // Only the start of the input is looked at: the second mark is text, so
  // the tag behind it does not begin a token and starts nothing.
  const TextList& tokens = marked.games[0].tokens;
  EXPECT_NE(std::find(tokens.begin(), tokens.end(), mark + "[FEN"),
            tokens.end());
  EXPECT_EQ(texts(marked.games[1].tagTexts), (Tokens{"Event \"a\""}));

  // A mark alone is an empty file; two bytes of one are ordinary text.
  GameStore empty;
  ASSERT_TRUE(empty.load(write("mark.pgn", mark)));
  EXPECT_EQ(empty.size(), 0);
  GameStore partial;
  ASSERT_TRUE(partial.load(write("partial.pgn", "\xEF\xBB e4")));
  ASSERT_EQ(partial.size(), 1);
  // Two bytes are too long to count as a character standing alone, so they are not joined to "e4".
  EXPECT_EQ(texts(partial.games[0].tokens), (Tokens{"\xEF\xBB", "e4"}));
}

// Tens of megabytes with no whitespace, as a damaged or binary file gives:
// one token, or one tag text when it starts with a bracket.
TEST_F(GameStoreFiles, OneHugeTokenIsKeptWhole) {
  const size_t length = 40u << 20;
  struct Case {
    const char* what;
    char first;
    size_t tokenLength;  // the movetext token; 0 when it is a tag text
  };
  const Case cases[] = {
      {"word", 'x', length},
      {"comment", '{', length + 1},  // the closing brace is added
      {"unclosed tag", '[', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first character differs between the rows; it decides whether the same 41,943,040
    // bytes are read as a word, a comment or a tag.
    std::string text(length, 'x');
    text[0] = c.first;
    GameStore store;
    // Writing the same file name again replaces the previous content, so no more than one of these
    // large files lies on the disk.
    ASSERT_TRUE(store.load(write("huge.pgn", text)));
    ASSERT_EQ(store.size(), 1);
    const GameRecord& game = store.games[0];
    if (c.tokenLength == 0) {
      ASSERT_EQ(game.tagTexts.size(), 1u);
      // The opening bracket is not part of the tag text and no closing one is added, hence one
      // less than the input.
      EXPECT_EQ(game.tagTexts[0].size(), length - 1);
      EXPECT_TRUE(game.tokens.empty());
    } else {
      ASSERT_EQ(game.tokens.size(), 1u);
      EXPECT_EQ(game.tokens[0].size(), c.tokenLength);
    }
  }
}

// Comments and variations do not nest: a bracket runs to its first closing
// bracket, so no depth is counted and no depth can overflow anything.
TEST_F(GameStoreFiles, DeepAndUnclosedBracketsEndAtTheFirstCloser) {
  const size_t depth = 1u << 20;
  struct Case {
    const char* what;
    std::string text;
    std::vector<size_t> tokenLengths;
  };
  // In the first row the comment-like run of "(" ends at the first ")", giving depth + 1; the
  // other depth - 1 closers form a word up to the space. In the second, one "}" is added at the
  // end of input. In the third, both tokens hold depth characters plus an opening and a closing
  // bracket. Closers without an opener are ordinary word characters, so the last row is one word.
  const Case cases[] = {
      {"a million open variations, then as many closed",
       std::string(depth, '(') + std::string(depth, ')') + " e4",
       {depth + 1, depth - 1, 2}},
      {"a million open comments, never closed",
       std::string(depth, '{'),
       {depth + 1}},
      {"angle brackets inside a comment",
       std::string(1, '{') + std::string(depth, '<') + "} <" +
           std::string(depth, '{'),
       {depth + 2, depth + 2}},
      {"closers alone",
       std::string(depth, '}') + std::string(depth, '>'),
       {2 * depth}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameStore store;
    ASSERT_TRUE(store.load(write("nested.pgn", c.text)));
    ASSERT_EQ(store.size(), 1);
    // Lengths are compared instead of texts, so a failure prints a few numbers and not megabytes
    // of brackets.
    std::vector<size_t> lengths;
    for (std::string_view token : store.games[0].tokens)
      lengths.push_back(token.size());
    EXPECT_EQ(lengths, c.tokenLengths);
  }
}

// ---------------------------------------------------------------------------
// Games past their bounds

// Text made on the fly from pieces, each a text repeated some times: input
// of a hundred megabytes without a hundred megabytes in memory.
class MadeText : public std::streambuf {
 public:
  struct Piece {
    std::string text;
    size_t times = 1;
  };
  explicit MadeText(std::vector<Piece> pieces) : pieces(std::move(pieces)) {}

 protected:
  // The next run of one piece's copies, as many as fit in 64 KiB (one at
  // least), made once and given again while it is repeated.
  int_type underflow() override {
    while (piece < pieces.size() && made == pieces[piece].times) {
      ++piece;
      made = 0;
    }
    if (piece == pieces.size()) return traits_type::eof();
    const Piece& at = pieces[piece];
    const size_t fit = std::max<size_t>(1, 65536 / at.text.size());
    const size_t copies = std::min(fit, at.times - made);
    if (copies != runCopies || runPiece != piece) {
      run.clear();
      for (size_t i = 0; i < copies; ++i) run += at.text;
      runCopies = copies;
      runPiece = piece;
    }
    made += copies;
    setg(run.data(), run.data(), run.data() + run.size());
    return traits_type::to_int_type(run[0]);
  }

 private:
  std::vector<Piece> pieces;
  size_t piece = 0;
  size_t made = 0;  // copies of the current piece given
  std::string run;
  size_t runCopies = 0, runPiece = SIZE_MAX;
};

// A game may span at most 64 MiB of text, to the next game's (and so hold
// no longer token), and hold at most 2^20 tags and tokens; one that holds
// more is read to its end, left out and named by where it begins, and the
// next game is read as ever. Each case is a game at or one past a bound,
// then a small game; the line end before it is the first game's.
TEST(GameStoreBounds, AGamePastItsBoundsIsLeftOutAndTheNextIsRead) {
  const size_t longest = GameStore::longestGameText;
  const size_t most = GameStore::mostGameTexts;
  const std::string textPast =
      "more than " + std::to_string(longest) + " bytes of text";
  const std::string textsPast =
      "more than " + std::to_string(most) + " tags and tokens";
  const std::string next = "\n[Event \"next\"]\n1. d4 d5 0-1\n";
  const std::string tag = "[Event \"a\"]\n";  // 12 bytes
  struct Case {
    const char* what;
    std::vector<MadeText::Piece> game;
    std::string refusal;  // empty when the game is kept
  };
  const Case cases[] = {
      {"a word as long as a game may be", {{"x", longest - 1}}, ""},
      {"a word one byte longer", {{"x", longest}}, textPast},
      {"a comment as long as a game may be",
       {{"{"}, {"x", longest - 3}, {"}"}},
       ""},
      {"a comment one byte longer",
       {{"{"}, {"x", longest - 2}, {"}"}},
       textPast},
      {"a tag past the bound",
       {{"["}, {"x", longest}, {"]\n1. e4 *"}},
       textPast},
      {"tags and movetext as long as a game may be",
       {{tag}, {"1. e4 {"}, {"x", longest - 23}, {"} *"}},
       ""},
      {"tags and movetext one byte longer",
       {{tag}, {"1. e4 {"}, {"x", longest - 22}, {"} *"}},
       textPast},
      {"a comment that runs on over a file's worth of moves",
       {{"1. e4 {"}, {"e5 ", longest / 3 + 1}, {"}"}},
       textPast},
      {"the most tags and tokens", {{"[a]", most / 2}, {"* ", most / 2}}, ""},
      {"one token more",
       {{"[a]", most / 2}, {"* ", most / 2}, {"*"}},
       textsPast},
      {"endless movetext", {{"1. e4 e5 ", most}}, textsPast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MadeText::Piece> pieces = c.game;
    pieces.push_back({next});
    MadeText text(pieces);
    GameStore store;
    store.keepText = false;
    store.loadText(text);
    const size_t kept = c.refusal.empty() ? 2 : 1;
    ASSERT_EQ(store.games.size(), kept);
    ASSERT_EQ(store.gameOffsets.size(), kept);
    // The next game begins where it does in the text, and replays.
    uint64_t gameBytes = 0;
    for (const MadeText::Piece& piece : c.game)
      gameBytes += piece.text.size() * piece.times;
    EXPECT_EQ(store.gameOffsets.back(), gameBytes + 1);
    GameRecord& last = store.games.back();
    EXPECT_EQ(last.gameResult(), BlackWon);
    EXPECT_EQ(last.decodedMoveCount(), 2u);
    if (c.refusal.empty()) {
      EXPECT_TRUE(store.refusedGames().empty());
      continue;
    }
    ASSERT_EQ(store.refusedGames().size(), 1u);
    EXPECT_EQ(store.refusedGames()[0].offset, 0u);
    EXPECT_EQ(store.refusedGames()[0].reason, c.refusal);
  }
}

// ---------------------------------------------------------------------------
// Packed files

static std::string bytesOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

static const std::string goldenGames =
    MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn";

// What a replay reads of a game: its result, its start and the moves
// nextMove gives up to its first false.
struct ReplayedGame {
  int32_t result;
  bool marked;
  StartSquares start;
  uint8_t side;
  std::vector<std::array<int32_t, 6>> moves;

  bool operator==(const ReplayedGame&) const = default;
};

static std::vector<ReplayedGame> replayed(GameStore& store) {
  std::vector<ReplayedGame> games;
  for (int32_t i = 0; GameRecord* game = store.gameAt(i); ++i) {
    ReplayedGame seen{game->gameResult(),
                      game->hasResultMarker(),
                      game->startSquares,
                      game->sideToMove,
                      {}};
    std::array<int32_t, 6> move;
    while (game->nextMove(move[0], move[1], move[2], move[3], move[4], move[5]))
      seen.moves.push_back(move);
    games.push_back(seen);
  }
  return games;
}

// The golden games packed by Debian's gzip, xz and zstd read exactly as the
// plain file does: the same tags, tokens, start positions and offsets.
TEST_F(GameStoreFiles, PackedFilesGiveThePlainFilesGames) {
  GameStore plain;
  ASSERT_TRUE(plain.load(goldenGames));
  ASSERT_EQ(plain.size(), 9);
  const std::pair<const char*, Packing> packings[] = {{"", Packing::plain},
                                                      {".gz", Packing::gzip},
                                                      {".xz", Packing::xz},
                                                      {".zst", Packing::zstd}};
  for (const auto& [suffix, packing] : packings) {
    SCOPED_TRACE(suffix);
    GameFile file;
    ASSERT_TRUE(file.open(goldenGames + suffix));
    EXPECT_EQ(file.packing(), packing);
    GameStore store;
    ASSERT_TRUE(store.load(goldenGames + suffix)) << store.loadFault();
    EXPECT_EQ(store.loadFault(), "");
    ASSERT_EQ(store.size(), plain.size());
    EXPECT_EQ(store.gameOffsets, plain.gameOffsets);
    for (int32_t i = 0; i < store.size(); ++i) {
      EXPECT_EQ(store.games[i].tagTexts, plain.games[i].tagTexts);
      EXPECT_EQ(store.games[i].tokens, plain.games[i].tokens);
    }
    EXPECT_EQ(replayed(store), replayed(plain));
  }
}

// The first bytes tell the packing, not the name; several members, frames
// or streams in one file are read one after the other, as `cat a.gz b.gz`
// makes them.
TEST_F(GameStoreFiles, PackingIsToldByTheBytesAndMembersFollowInTurn) {
  GameStore plain;
  ASSERT_TRUE(plain.load(goldenGames));
  const std::vector<ReplayedGame> once = replayed(plain);
  std::vector<ReplayedGame> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  struct Case {
    const char* name;
    std::string bytes;
    const std::vector<ReplayedGame>& games;
  };
  const std::string gz = bytesOf(goldenGames + ".gz");
  const std::string xz = bytesOf(goldenGames + ".xz");
  const std::string zst = bytesOf(goldenGames + ".zst");
  const Case cases[] = {
      {"games.pgn", gz, once},
      {"games.pgn.zst", bytesOf(goldenGames), once},
      {"games.pgn.gz", xz, once},
      {"two.pgn.gz", gz + gz, twice},
      {"two.pgn.xz", xz + xz, twice},
      {"two.pgn.zst", zst + zst, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameStore store;
    ASSERT_TRUE(store.load(write(c.name, c.bytes))) << store.loadFault();
    EXPECT_EQ(replayed(store), c.games);
  }
}

// A packed file that is damaged or cut short, or a file that cannot be
// read on, is refused whole with the reason: the store keeps the games it
// had and takes none of the file's, however many read before the fault.
TEST_F(GameStoreFiles, FilesThatDoNotReadToTheirEndAddNothing) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  for (const char* suffix : {".gz", ".xz", ".zst"}) {
    const std::string packed = bytesOf(goldenGames + suffix);
    ASSERT_GT(packed.size(), 1000u);
    const std::string name = std::string(suffix + 1) == "gz"   ? "gzip"
                             : std::string(suffix + 1) == "xz" ? "xz"
                                                               : "zstd";
    const std::string cut = "the " + name + " data ends early";
    const std::string damage = "damaged " + name + " data";
    std::string flipped = packed;
    for (size_t at = packed.size() / 2; at < packed.size() / 2 + 8; ++at)
      flipped[at] = static_cast<char>(~flipped[at]);
    cases.push_back({"cut to its magic number", packed.substr(0, 6), cut});
    cases.push_back({"cut in half", packed.substr(0, packed.size() / 2), cut});
    cases.push_back(
        {"one byte short", packed.substr(0, packed.size() - 1), cut});
    cases.push_back({"bytes flipped in the middle", flipped, damage});
    // xz takes what follows as the start of another stream.
    cases.push_back({"text after the packed data", packed + "1. e4 *\n",
                     name == "xz" ? cut : damage});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.reason);
    GameStore store;
    ASSERT_TRUE(store.load(write("kept.pgn", "[Event \"a\"]\n1. e4 *\n")));
    EXPECT_FALSE(store.load(write("packed.pgn", c.bytes)));
    EXPECT_EQ(store.loadFault().rfind(c.reason, 0), 0u) << store.loadFault();
    EXPECT_EQ(store.size(), 1);
    EXPECT_EQ(store.gameOffsets.size(), 1u);
    // A later file is read as ever.
    EXPECT_TRUE(store.load(goldenGames));
    EXPECT_EQ(store.loadFault(), "");
    EXPECT_EQ(store.size(), 10);
  }
}

// A regular file whose reading fails (here the kernel's /proc/self/mem at
// its start, which refuses every read with EIO) adds nothing and says why,
// where the reader once ended the program.
TEST_F(GameStoreFiles, AFileThatCannotBeReadOnIsRefusedWithTheReason) {
  struct stat about;
  if (stat("/proc/self/mem", &about) != 0 || !S_ISREG(about.st_mode))
    GTEST_SKIP() << "/proc/self/mem is not a regular file here";
  GameStore store;
  EXPECT_FALSE(store.load("/proc/self/mem"));
  EXPECT_EQ(store.loadFault(), "cannot be read: Input/output error");
  EXPECT_EQ(store.size(), 0);
}

// A store that keeps no text gives the replay exactly what the text gives:
// the result, the start, and every move up to the first token that
// decodes to none, after which nextMove stays false.
TEST_F(GameStoreFiles, MovesOnlyRecordsReplayAsTheirText) {
  const std::string text =
      "[FEN \"4k3/P7/8/8/8/8/8/4K2R w K - 0 1\"]\n"
      "1. a8=Q+ Kd7 2. O-O Kc7 {e4 in a comment} (2... Kd6) 3. Rf7+ 1-0\n"
      "[Event \"undecodable\"]\n1. e4 e5 2. Nz9 Nc6 3. Nf3 0-1\n"
      "[Event \"no marker\"]\n1. d4 d5 2. c4\n"
      "[Event \"unfinished\"]\n1. c4 *\n"
      "[Event \"two markers\"]\n1. e4 1-0 1/2-1/2\n"
      "[Event \"tags only\"]\n"
      "1. Nf3 {a first game without tags, in the next file}";
  for (const std::string& games :
       {text, bytesOf(MARROWDALE_SOURCE_DIR "/data/sample.pgn")}) {
    GameStore withText, movesOnly;
    movesOnly.keepText = false;
    ASSERT_TRUE(withText.load(write("games.pgn", games)));
    ASSERT_TRUE(movesOnly.load(write("games.pgn", games)));
    EXPECT_EQ(movesOnly.gameOffsets, withText.gameOffsets);
    const std::vector<ReplayedGame> expected = replayed(withText);
    ASSERT_GE(expected.size(), 6u);
    EXPECT_EQ(replayed(movesOnly), expected);
    for (GameRecord& game : movesOnly.games) {
      EXPECT_TRUE(game.movesOnly());
      EXPECT_TRUE(game.tagTexts.empty());
      EXPECT_TRUE(game.tokens.empty());
      // Three bytes a move and nothing of the text.
      EXPECT_EQ(game.heapBytes(), 3 * game.decodedMoveCount());
    }
    EXPECT_LT(movesOnly.heapBytes(), withText.heapBytes());
    // Decoding again starts at the first move.
    EXPECT_EQ(replayed(movesOnly), expected);
  }
  GameStore cases;
  cases.keepText = false;
  ASSERT_TRUE(cases.load(write("games.pgn", text)));
  const std::vector<ReplayedGame> games = replayed(cases);
  EXPECT_EQ(games[0].moves.size(), 5u);  // a8=Q+ to Rf7+, variation skipped
  EXPECT_EQ(games[0].moves[2], (std::array<int32_t, 6>{8, 8, 8, 6, 5, 6}));
  EXPECT_EQ(games[1].moves.size(), 2u);  // to the undecodable Nz9
  EXPECT_EQ(games[1].result, BlackWon);
  EXPECT_FALSE(games[2].marked);
  EXPECT_EQ(games[2].result, Undecided);
  EXPECT_TRUE(games[3].marked);
  EXPECT_EQ(games[3].result, Undecided);
  EXPECT_EQ(games[4].result, Drawn);
}
