// The board: set-up, piece lists, move rules, making and unmaking moves,
// position keys, and perft counts against published figures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "board/Perft.h"
#include "board/PositionHash.h"
#include "pgn/GameStore.h"
#include "tests/BoardFixture.h"
#include "tests/PerftCounts.h"

namespace {

int32_t materialOf(int32_t colour) {
  int32_t sum = 0;
  for (Piece* piece : piecesOf(colour)) sum += piece->value;
  return sum;
}

// Generates the pseudo-legal moves of one piece into a fresh list.
std::vector<MoveRecord> movesOf(Piece* piece) {
  static MoveRecord buffer[MoveBufferCapacity];
  MoveList list = {buffer, 0};
  Board::currentMoveList = &list;
  piece->generateMoves();
  return std::vector<MoveRecord>(buffer, buffer + list.count);
}

std::vector<std::pair<int32_t, int32_t>> targetsAndKinds(
    const std::vector<MoveRecord>& moves) {
  std::vector<std::pair<int32_t, int32_t>> result;
  for (const MoveRecord& move : moves)
    result.emplace_back(move.to, move.moveKind);
  return result;
}

// Everything that a made and unmade move must give back.
struct Snapshot {
  std::vector<Piece*> squares;
  std::vector<Piece*> ids;
  std::vector<std::tuple<Piece*, Piece*, int32_t, int32_t, int32_t>> pieces;
  uint32_t checkKey, indexKey;
  int32_t tableIndex;
  std::vector<uint8_t> repetitionCounts;
  uint8_t side;
  int32_t enPassant, count;

  static Snapshot take() {
    Snapshot s;
    s.squares.assign(Board::squares, Board::squares + 65);
    s.ids.assign(Board::pieceById, Board::pieceById + 33);
    for (Piece* piece : Board::pieceById)
      if (piece != nullptr && piece->kind != EmptyKind)
        s.pieces.emplace_back(piece->prev, piece->next, piece->square,
                              piece->movedCount, piece->kind);
    PositionHash* hash = Board::positionHash;
    s.checkKey = hash->checkKey();
    s.indexKey = hash->indexKey();
    s.tableIndex = hash->tableIndex();
    const uint8_t* counts = &hash->repetitionCounts[0][0];
    s.repetitionCounts.assign(counts, counts + 512 * 4);
    s.side = Board::sideToMove;
    s.enPassant = Board::enPassantSquare;
    s.count = Board::history->count;
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

constexpr const char* startFen =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace

// --- Set-up and piece lists ---------------------------------------------

TEST_F(BoardTest, StartPositionIdsAndListOrder) {
  setUpFen(startFen);
  const char* whiteOrder[] = {"e1", "h2", "g2", "f2", "e2", "d2", "c2", "b2",
                              "a2", "h1", "a1", "f1", "c1", "g1", "b1", "d1"};
  const int32_t whiteIds[] = {15, 0, 1, 2,  3,  4,  5,  6,
                              7,  8, 9, 10, 11, 12, 13, 14};
  std::vector<Piece*> white = piecesOf(White);
  ASSERT_EQ(white.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(white[i]->square, square(whiteOrder[i])) << i;
    EXPECT_EQ(white[i]->id, whiteIds[i]) << i;
    EXPECT_EQ(Board::pieceById[whiteIds[i]], white[i]);
  }
  std::vector<Piece*> black = piecesOf(Black);
  ASSERT_EQ(black.size(), 16u);
  const char* blackOrder[] = {"e8", "h7", "g7", "f7", "e7", "d7", "c7", "b7",
                              "a7", "h8", "a8", "f8", "c8", "g8", "b8", "d8"};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(black[i]->square, square(blackOrder[i])) << i;
    EXPECT_EQ(black[i]->id, whiteIds[i] + 16) << i;
  }
  EXPECT_EQ(Board::kingOf[White]->id, 15);
  EXPECT_EQ(Board::kingOf[Black]->id, 31);
  EXPECT_EQ(Board::enPassantSquare, NoSquare);
}

TEST_F(BoardTest, EmptySquaresReferToTheEmptyMarker) {
  setUpFen(startFen);
  Piece* empty = Board::squares[64];
  EXPECT_EQ(empty->kind, EmptyKind);
  EXPECT_EQ(empty->colour, NoColour);
  EXPECT_EQ(empty->id, 32);
  EXPECT_EQ(Board::pieceById[32], empty);
  for (int32_t s = 16; s < 48; ++s) EXPECT_EQ(Board::squares[s], empty) << s;
}

TEST_F(BoardTest, KeyCodesFollowKindAndColour) {
  setUpFen(startFen);
  EXPECT_EQ(at("d1")->keyCode, 10);  // white queen
  EXPECT_EQ(at("b8")->keyCode, 3);   // black knight
  EXPECT_EQ(at("e2")->keyCode, 6);   // white pawn
  EXPECT_EQ(at("a8")->keyCode, 1);   // black rook
  EXPECT_EQ(Board::squares[64]->keyCode, 12);
}

TEST_F(BoardTest, KingsOnlyFormListsOfOne) {
  setUpFen("8/8/8/4k3/8/8/8/4K3 b - e3 0 1");
  EXPECT_EQ(piecesOf(White).size(), 1u);
  EXPECT_EQ(piecesOf(Black).size(), 1u);
  EXPECT_EQ(Board::sideToMove, Black);
  EXPECT_EQ(Board::enPassantSquare, NoSquare);  // the FEN field never counts
}

TEST_F(BoardTest, PromotedPieceTakesThePawnsPlace) {
  setUpFen("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  Piece* pawn = at("a7");
  ASSERT_TRUE(board->tryMove(8, 8, 7, 0, PawnKind, 1));
  Piece* knight = at("a8");
  EXPECT_EQ(knight->kind, KnightKind);
  EXPECT_EQ(knight->id, pawn->id);
  EXPECT_EQ(knight->movedCount, 1);
  EXPECT_EQ(knight->colour, White);
  EXPECT_EQ(Board::pieceById[pawn->id], knight);
  EXPECT_EQ(piecesOf(White),
            (std::vector<Piece*>{Board::kingOf[White], knight}));
  EXPECT_EQ(materialOf(White), 3000);
  board->unmakeMove();
  EXPECT_EQ(at("a7"), pawn);
  EXPECT_EQ(pawn->movedCount, 0);
  EXPECT_EQ(piecesOf(White), (std::vector<Piece*>{Board::kingOf[White], pawn}));
}

TEST_F(BoardTest, SetUpUnmakesThePreviousGameFirst) {
  // A promotion left on the board must be taken back, and every piece of
  // both games deleted exactly once (the sanitizer build checks that).
  setUpFen("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 7, 0, PawnKind, 6));
  ASSERT_TRUE(board->tryMove(8, 8, 6, 3, KingKind, 6));  // Kd7
  setUpFen(startFen);
  EXPECT_EQ(Board::history->count, 0);
  EXPECT_EQ(piecesOf(White).size(), 16u);
}

TEST_F(BoardTest, ReleaseThenReinitialiseDrawsTheSameKeys) {
  const uint32_t first = Board::positionHash->indexKeyTable[0][0];
  board->releaseBoard();
  EXPECT_EQ(Board::positionHash, nullptr);
  Board again;
  ASSERT_NE(Board::positionHash, nullptr);
  EXPECT_EQ(Board::positionHash->indexKeyTable[0][0], first);
}

// --- Move rules -----------------------------------------------------------

TEST_F(BoardTest, PawnPromotionsAreGeneratedQueenThenKnight) {
  setUpFen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(targetsAndKinds(movesOf(at("a7"))),
            (std::vector<P>{{square("b8"), 4},
                            {square("b8"), 5},
                            {square("a8"), 4},
                            {square("a8"), 5}}));
}

TEST_F(BoardTest, EnPassantIsGeneratedFirstAfterADoubleStep) {
  setUpFen("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 3, 4, PawnKind, 6));
  EXPECT_EQ(Board::enPassantSquare, square("e3"));
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(targetsAndKinds(movesOf(at("d4"))),
            (std::vector<P>{{square("e3"), 3}, {square("d3"), 0}}));
}

TEST_F(BoardTest, EnPassantOnTheEdgeDoesNotWrap) {
  setUpFen("4k3/6p1/8/7P/8/8/8/4K3 b - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 4, 6, PawnKind, 6));  // g7-g5
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(targetsAndKinds(movesOf(at("h5"))),
            (std::vector<P>{{square("g6"), 3}, {square("h6"), 0}}));
}

TEST_F(BoardTest, LineTests) {
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    bool reachable;
    int32_t moveKind;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K2B w - - 0 1", "h1", "a8", true, 0},
      {"4k3/8/8/3p4/8/8/8/4K2B w - - 0 1", "h1", "a8", false, 0},
      {"4k3/8/8/8/8/8/8/B3K3 w - - 0 1", "a1", "h1", false, 0},
      {"4k3/8/8/8/8/8/8/B3K3 w - - 0 1", "a1", "h8", true, 0},
      {"4k3/8/8/8/8/8/8/B3K3 w - - 0 1", "a1", "b3", false, 0},
      {"N3k3/8/8/8/8/8/8/B3K3 w - - 0 1", "a1", "a8", false, 0},
      {"3k4/8/8/8/8/8/1B6/B3K3 w - - 0 1", "a1", "b2", false, 11},
      {"R3k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1", "a8", false, 11},
      {"r3k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1", "a8", true, 0},
      {"r3k3/8/8/P7/8/8/8/R3K3 w - - 0 1", "a1", "a8", false, 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1", "h2", false, 0},
      {"4k3/8/8/8/8/8/8/Q3K3 w - - 0 1", "a1", "d1", true, 0},
      {"4k3/8/8/8/8/8/8/Q3K3 w - - 0 1", "a1", "e1", false, 11},
      {"4k3/8/8/8/8/8/8/Q3K3 w - - 0 1", "a1", "g7", true, 0},
      {"4k3/8/8/8/8/8/8/Q3K3 w - - 0 1", "a1", "b3", false, 0},
  };
  for (const Case& c : cases) {
    setUpFen(c.fen);
    Board::currentMove.from = square(c.from);
    Board::currentMove.to = square(c.to);
    at(c.from)->canReach();
    EXPECT_EQ(Board::moveFound == 1, c.reachable) << c.fen << " " << c.to;
    EXPECT_EQ(Board::currentMove.moveKind, c.moveKind) << c.fen << " " << c.to;
    EXPECT_EQ(Board::currentMove.to, square(c.to));
  }
}

TEST_F(BoardTest, CastlingTestsTheKingsSquareAndTheCrossedSquareOnly) {
  struct Case {
    const char* fen;
    bool castles;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4K1NR w - - 0 1", false},   // g1 occupied
      {"4k3/8/8/8/8/8/8/4KB1R w - - 0 1", false},   // f1 occupied
      {"4kr2/8/8/8/8/8/8/4K2R w - - 0 1", false},   // f1 attacked
      {"4k1r1/8/8/8/8/8/8/4K2R w - - 0 1", true},   // only g1 attacked
      {"4k3/8/8/8/8/8/8/4K2N w - - 0 1", false},    // no rook
      {"4r1k1/8/8/8/8/8/8/4K2R w - - 0 1", false},  // king in check
      {"8/8/8/8/4K2R/8/8/k7 w - - 0 1", true},      // files and counts only
  };
  for (const Case& c : cases) {
    setUpFen(c.fen);
    Piece* king = Board::kingOf[White];
    bool castles = false;
    for (const MoveRecord& move : movesOf(king))
      if (move.moveKind == CastleKingSide)
        castles = move.to == king->square + 2;
    EXPECT_EQ(castles, c.castles) << c.fen;
    // The test move is always taken back.
    EXPECT_EQ(Board::squares[king->square], king) << c.fen;
  }
}

TEST_F(BoardTest, CastlingNeedsUnmovedPieces) {
  setUpFen("4k3/8/8/8/8/8/8/R3K2R w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 1, 7, RookKind, 6));   // Rh2
  ASSERT_TRUE(board->tryMove(8, 8, 6, 4, KingKind, 6));   // Ke7
  ASSERT_TRUE(board->tryMove(8, 8, 0, 7, RookKind, 6));   // Rh1
  ASSERT_TRUE(board->tryMove(8, 8, 7, 4, KingKind, 6));   // Ke8
  EXPECT_FALSE(board->tryMove(8, 8, 8, 6, KingKind, 6));  // O-O: rook moved
  EXPECT_TRUE(board->tryMove(8, 8, 8, 2, KingKind, 6));   // O-O-O still open
}

TEST_F(BoardTest, IsAttackedAsksPawnsAboutDiagonalsOnly) {
  setUpFen("4k3/8/8/3p4/4K3/8/8/8 w - - 0 1");
  EXPECT_TRUE(board->isAttacked(Board::kingOf[White]));
  setUpFen("4k3/8/8/4p3/4K3/8/8/8 w - - 0 1");
  EXPECT_FALSE(board->isAttacked(Board::kingOf[White]));
  // A king two files away is not an attacker through its castling test.
  setUpFen("8/8/8/8/8/8/8/4K1k1 w - - 0 1");
  EXPECT_FALSE(board->isAttacked(Board::kingOf[White]));
}

TEST_F(BoardTest, MoveBufferHoldsMoreThanAHundredMovesOfOneKind) {
  // A description that names the target file alone (as castling does)
  // makes tryMove generate each queen's moves in list order until one goes
  // to that file. Of these fourteen queens the first nine (g1, f1, g2, e2,
  // d2, g3, a3, g4, c4) have no move to file g, so well over a hundred
  // records are generated before the queen on g5 is found to go to g6.
  setUpFen("7k/1Q3Q2/pQ1Q4/6Q1/2Qp2Q1/Q5Q1/3QQpQ1/K4QQ1 w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 8, 6, QueenKind, 6));
  EXPECT_EQ(at("g6")->kind, QueenKind);
  EXPECT_TRUE(isEmpty(square("g5")));
  EXPECT_GT(Board::currentMoveList->count, 100);
  EXPECT_LE(Board::currentMoveList->count, MoveBufferCapacity);
}

// --- Making, unmaking and trying moves ------------------------------------

TEST_F(BoardTest, DoubleStepSetsTheEnPassantSquareAndUnmakes) {
  setUpFen(startFen);
  const Snapshot before = Snapshot::take();
  ASSERT_TRUE(board->tryMove(8, 8, 3, 4, PawnKind, 6));
  EXPECT_EQ(at("e4")->kind, PawnKind);
  EXPECT_EQ(Board::enPassantSquare, square("e3"));
  EXPECT_EQ(Board::sideToMove, Black);
  board->unmakeMove();
  EXPECT_TRUE(Snapshot::take() == before);
}

TEST_F(BoardTest, CastlingMovesTheRookAndSetsTheFlag) {
  setUpFen("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
  const Snapshot before = Snapshot::take();
  auto* king = static_cast<King*>(Board::kingOf[White]);
  Piece* rook = at("h1");
  ASSERT_TRUE(board->tryMove(8, 8, 8, 6, KingKind, 6));
  EXPECT_EQ(at("g1"), king);
  EXPECT_EQ(at("f1"), rook);
  EXPECT_EQ(at("h1")->kind, EmptyKind);
  EXPECT_EQ(king->castled, 1);
  ASSERT_TRUE(board->tryMove(8, 8, 8, 2, KingKind, 6));  // black O-O-O
  EXPECT_EQ(at("d8")->kind, RookKind);
  EXPECT_EQ(static_cast<King*>(Board::kingOf[Black])->castled, 1);
  board->unmakeMove();
  board->unmakeMove();
  EXPECT_EQ(king->castled, 0);
  EXPECT_EQ(rook->movedCount, 0);
  EXPECT_EQ(king->movedCount, 0);
  EXPECT_TRUE(Snapshot::take() == before);
}

TEST_F(BoardTest, EnPassantCaptureLeavesAndRejoinsTheList) {
  setUpFen("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 3, 4, PawnKind, 6));
  const Snapshot before = Snapshot::take();
  Piece* victim = at("e4");
  ASSERT_TRUE(board->tryMove(8, 3, 2, 4, PawnKind, 6));  // dxe3
  EXPECT_EQ(at("e4")->kind, EmptyKind);
  EXPECT_EQ(piecesOf(White).size(), 1u);
  board->unmakeMove();
  EXPECT_EQ(at("e4"), victim);
  EXPECT_EQ(piecesOf(White).size(), 2u);
  EXPECT_TRUE(Snapshot::take() == before);
}

TEST_F(BoardTest, PromotionPieceAndMaterial) {
  struct Case {
    int32_t promotion;
    PieceKind kind;
    int32_t material;
  } cases[] = {{1, KnightKind, 3000},
               {2, BishopKind, 3000},
               {3, RookKind, 5000},
               {4, QueenKind, 9000},
               {6, QueenKind, 9000}};
  for (const Case& c : cases) {
    setUpFen("k7/4P3/8/8/8/8/8/K7 w - - 0 1");
    ASSERT_EQ(materialOf(White), 1000);
    ASSERT_TRUE(board->tryMove(8, 8, 7, 4, PawnKind, c.promotion));
    EXPECT_EQ(at("e8")->kind, c.kind) << c.promotion;
    EXPECT_EQ(materialOf(White), c.material) << c.promotion;
  }
}

TEST_F(BoardTest, NamedPromotionOnAnyOtherMoveIsRefused) {
  // 'Kd2=Q' and 'e4=Q': applying the piece would replace a king or
  // conjure a queen in mid-board.
  setUpFen(startFen);
  ASSERT_TRUE(board->tryMove(8, 8, 3, 4, PawnKind, 6));
  ASSERT_TRUE(board->tryMove(8, 8, 4, 4, PawnKind, 6));
  const Snapshot before = Snapshot::take();
  EXPECT_FALSE(board->tryMove(8, 8, 1, 4, KingKind, 4));  // Ke2=Q
  EXPECT_FALSE(board->tryMove(8, 8, 3, 3, PawnKind, 4));  // d4=Q
  EXPECT_TRUE(Snapshot::take() == before);
  EXPECT_EQ(piecesOf(White).front()->kind, KingKind);
}

TEST_F(BoardTest, FirstMatchingPieceDecidesEvenWhenPinned) {
  // Both knights reach e2. The g1 knight comes first in list order (the
  // later square of the FEN gets the lower id) and is pinned by the rook
  // on h1, so 'Ne2' is refused although the c3 knight could make it.
  setUpFen("4k3/8/8/8/8/2N5/8/4K1Nr w - - 0 1");
  ASSERT_EQ(piecesOf(White)[1], at("g1"));
  const Snapshot before = Snapshot::take();
  EXPECT_FALSE(board->tryMove(8, 8, 1, 4, KnightKind, 6));
  EXPECT_TRUE(Snapshot::take() == before);
  EXPECT_TRUE(board->tryMove(8, 2, 1, 4, KnightKind, 6));  // Nce2
}

TEST_F(BoardTest, RefusedMovesLeaveTheBoardAsItWas) {
  // White is in check from the rook on e2.
  setUpFen("4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1");
  const Snapshot before = Snapshot::take();
  EXPECT_FALSE(board->tryMove(8, 8, 0, 1, RookKind, 6));    // Rb1 ignores it
  EXPECT_FALSE(board->tryMove(8, 8, 5, 5, KnightKind, 6));  // no knight
  EXPECT_FALSE(board->tryMove(8, 8, 4, 4, KingKind, 6));    // Ke5: no such move
  EXPECT_TRUE(Snapshot::take() == before);
  EXPECT_TRUE(board->tryMove(8, 8, 1, 4, KingKind, 6));  // Kxe2
}

TEST_F(BoardTest, SideNotToMoveInCheckRefusesEverything) {
  setUpFen("4k3/8/8/8/8/8/8/4K2r b - - 0 1");  // white in check, black to move
  EXPECT_FALSE(board->tryMove(8, 8, 6, 4, KingKind, 6));
  EXPECT_EQ(Board::currentMove.status, StatusOpponentInCheck);
}

TEST_F(BoardTest, MoveLimit) {
  setUpFen("4k3/8/8/8/8/8/8/N3K3 w - - 0 1");
  // Nb3 Kd8 Na1 Ke8, over and over.
  int32_t made = 0;
  while (made < 398) {
    const bool white = made % 2 == 0;
    const int32_t phase = (made / 2) % 2;
    bool ok = white ? board->tryMove(8, 8, phase == 0 ? 2 : 0,
                                     phase == 0 ? 1 : 0, KnightKind, 6)
                    : board->tryMove(8, 8, 7, phase == 0 ? 3 : 4, KingKind, 6);
    ASSERT_TRUE(ok) << made;
    ++made;
  }
  EXPECT_EQ(Board::history->count, 398);
  EXPECT_FALSE(board->tryMove(8, 8, 2, 1, KnightKind, 6));
  EXPECT_EQ(Board::currentMove.status, StatusHistoryFull);
  EXPECT_EQ(Board::history->count, 398);
}

// The king of the side not to move, once found safe after a move, is
// tested again as soon as anything else changes the position.
TEST_F(BoardTest, KnownSafeKingIsForgottenWhenThePositionChanges) {
  // A set-up: white in check with black to move, after a move of a game
  // that left its kings safe.
  setUpFen(startFen);
  ASSERT_TRUE(board->tryMove(8, 8, 3, 4, PawnKind, 6));  // e4
  setUpFen("4k3/8/8/8/8/8/8/4K2r b - - 0 1");
  EXPECT_FALSE(board->tryMove(8, 8, 7, 3, KingKind, 6));
  EXPECT_EQ(Board::currentMove.status, StatusOpponentInCheck);

  // A move made directly: black walks into the rook's file.
  setUpFen("4k3/8/8/8/8/8/8/3RK3 w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 1, 5, KingKind, 6));  // Kf2
  Board::currentMove = {square("e8"), square("d8"), OrdinaryMove, 0};
  board->makeMove();
  EXPECT_FALSE(board->tryMove(8, 8, 2, 5, KingKind, 6));
  EXPECT_EQ(Board::currentMove.status, StatusOpponentInCheck);

  // Unmaking back to a position whose side not to move is in check.
  setUpFen("4k3/8/8/8/8/8/8/4K2r b - - 0 1");
  Board::currentMove = {square("e8"), square("d8"), OrdinaryMove, 0};
  board->makeMove();
  ASSERT_TRUE(board->tryMove(8, 8, 1, 3, KingKind, 6));  // Kd2
  board->unmakeMove();
  board->unmakeMove();
  Board::currentMove.status = 0;
  EXPECT_FALSE(board->tryMove(8, 8, 7, 3, KingKind, 6));
  EXPECT_EQ(Board::currentMove.status, StatusOpponentInCheck);
}

// The en-passant field of a FEN never reaches the board, whatever it
// holds: a capture it names is refused until a double step makes one.
TEST_F(BoardTest, EnPassantFieldsOfAFenAreNotUsed) {
  for (const char* field : {"d6", "e9", "z3", "a0", "-", "d", "99"}) {
    SCOPED_TRACE(field);
    setUpFen(std::string("4k3/8/8/3pP3/8/8/8/4K3 w - ") + field + " 0 1");
    EXPECT_EQ(Board::enPassantSquare, NoSquare);
    EXPECT_FALSE(board->tryMove(8, 4, 5, 3, PawnKind, 6));  // exd6
    EXPECT_EQ(Board::history->count, 0);
    EXPECT_EQ(at("d5")->kind, PawnKind);
  }
  // After a real double step the same capture is made.
  setUpFen("4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 4, 3, PawnKind, 6));  // d5
  EXPECT_EQ(Board::enPassantSquare, square("d6"));
  EXPECT_TRUE(board->tryMove(8, 4, 5, 3, PawnKind, 6));  // exd6
  EXPECT_EQ(at("d5")->kind, EmptyKind);
}

// --- Position keys ---------------------------------------------------------

TEST_F(BoardTest, KeysComeFromTheSeededGenerator) {
  PositionHash* hash = Board::positionHash;
  EXPECT_EQ(hash->indexKeyTable[0][0], 1678874814u);
  EXPECT_EQ(hash->checkKeyTable[0][0], 628145516u);
  for (int32_t s = 0; s < 64; ++s) {
    EXPECT_EQ(hash->indexKeyTable[s][12], 0u);
    EXPECT_EQ(hash->checkKeyTable[s][12], 0u);
  }
}

TEST_F(BoardTest, SamePlacementTwiceHasTheSameKeysAndCountsTwo) {
  setUpFen("4k3/8/8/8/8/8/8/N3K3 w - - 0 1");
  ASSERT_TRUE(board->tryMove(8, 8, 2, 1, KnightKind, 6));  // Nb3
  const uint32_t key = Board::positionHash->checkKey();
  ASSERT_NE(key, 0u);
  EXPECT_EQ(Board::positionHash->repetitionCount(), 1);
  ASSERT_TRUE(board->tryMove(8, 8, 7, 3, KingKind, 6));    // Kd8
  ASSERT_TRUE(board->tryMove(8, 8, 0, 0, KnightKind, 6));  // Na1
  ASSERT_TRUE(board->tryMove(8, 8, 7, 4, KingKind, 6));    // Ke8
  EXPECT_EQ(Board::positionHash->checkKey(), 0u);          // back at the set-up
  ASSERT_TRUE(board->tryMove(8, 8, 2, 1, KnightKind, 6));  // Nb3, black to move
  EXPECT_EQ(Board::positionHash->checkKey(), key);
  EXPECT_EQ(Board::positionHash->repetitionCount(), 2);
  // Unmaking uncounts: making the move again counts 2, not 3.
  board->unmakeMove();
  ASSERT_TRUE(board->tryMove(8, 8, 2, 1, KnightKind, 6));
  EXPECT_EQ(Board::positionHash->repetitionCount(), 2);
}

// --- Perft -----------------------------------------------------------------

// Published counts of the standard positions, each to the depth of 10,000
// paths. The set-up treats every piece as unmoved and ignores the FEN
// castling field, which does no harm here: in each of them the castling
// rights follow from the placement.
TEST_F(BoardTest, PerftShallow) {
  for (const publishedPerft::Published& position : publishedPerft::positions) {
    setUpFen(position.fen);
    for (int32_t depth = 1; position.counts[depth - 1] <= 10000; ++depth)
      EXPECT_EQ(perft(*board, depth), position.counts[depth - 1])
          << position.name << " depth " << depth;
  }
}

// --- Real games ------------------------------------------------------------

namespace {

// Whether some generated move other than the first match fits the
// description and is legal: a game written with a bare 'Ne5' where the
// first knight in list order is pinned stops there by design.
bool anotherMatchIsLegal(Board& board, int32_t fromRank, int32_t fromFile,
                         int32_t toRank, int32_t toFile, int32_t kind) {
  static MoveRecord buffer[MoveBufferCapacity];
  MoveList list = {buffer, 0};
  Board::currentMoveList = &list;
  Piece* piece = Board::kingOf[Board::sideToMove];
  do {
    if (piece->kind == kind) piece->generateMoves();
    piece = piece->next;
  } while (piece->kind != KingKind);
  const std::vector<MoveRecord> moves(buffer, buffer + list.count);
  bool first = true;
  for (const MoveRecord& move : moves) {
    if ((fromRank != 8 && move.from >> 3 != fromRank) ||
        (fromFile != 8 && (move.from & 7) != fromFile) ||
        (toRank != 8 && move.to >> 3 != toRank) || (move.to & 7) != toFile)
      continue;
    if (first) {
      first = false;
      continue;
    }
    Board::currentMove = move;
    board.makeMove();
    const bool legal = !board.isAttacked(Board::kingOf[Board::sideToMove ^ 1]);
    board.unmakeMove();
    if (legal) return true;
  }
  return false;
}

// The attack test asking every piece of the other side (pawns about their
// diagonal neighbours only), whatever the shapes of their moves.
bool attackedByAnyPiece(const Piece* piece) {
  const MoveRecord savedMove = Board::currentMove;
  const uint8_t savedFound = Board::moveFound;
  bool attacked = false;
  for (Piece* attacker : piecesOf(1 - piece->colour)) {
    const int32_t d = piece->square - attacker->square;
    if (attacker->kind == PawnKind && d != -9 && d != -7 && d != 7 && d != 9)
      continue;
    Board::moveFound = 0;
    Board::currentMove.from = attacker->square;
    Board::currentMove.to = piece->square;
    attacker->canReach();
    if (Board::moveFound) {
      attacked = true;
      break;
    }
  }
  Board::currentMove = savedMove;
  Board::moveFound = savedFound;
  return attacked;
}

// The move search generating every move of the kind and taking the first
// record that fits, as a copy; moveKind -1 when none fits or a promotion
// piece is named for a move that is no promotion.
MoveRecord firstFittingOfAll(int32_t fromRank, int32_t fromFile, int32_t toRank,
                             int32_t toFile, int32_t kind, int32_t promotion) {
  static MoveRecord buffer[MoveBufferCapacity];
  MoveList list = {buffer, 0};
  Board::currentMoveList = &list;
  for (Piece* piece : piecesOf(Board::sideToMove))
    if (piece->kind == kind) piece->generateMoves();
  for (int32_t i = 0; i < list.count; ++i) {
    MoveRecord move = buffer[i];
    if ((fromRank != 8 && move.from >> 3 != fromRank) ||
        (fromFile != 8 && (move.from & 7) != fromFile) ||
        (toRank != 8 && move.to >> 3 != toRank) ||
        (toFile != 8 && (move.to & 7) != toFile))
      continue;
    if (promotion >= 1 && promotion <= 4) {
      if (move.moveKind < PromoteQueen || move.moveKind > PromoteRook)
        return {0, 0, -1, 0};
      constexpr int32_t kinds[5] = {0, PromoteKnight, PromoteBishop,
                                    PromoteRook, PromoteQueen};
      move.moveKind = kinds[promotion];
    }
    return move;
  }
  return {0, 0, -1, 0};
}

// Calls check at every position reached by replaying the sample games (the
// first gameLimit of them).
template <typename Check>
void atEveryPositionOfTheSampleGames(Board& board, Check check,
                                     int32_t gameLimit = 1000) {
  GameStore games;
  ASSERT_TRUE(games.load(MARROWDALE_SOURCE_DIR "/data/sample.pgn"));
  for (int32_t i = 0; i < gameLimit; ++i) {
    GameRecord* game = games.gameAt(i);
    if (game == nullptr) break;
    board.setUp(game->startSquares, game->sideToMove);
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    do {
      SCOPED_TRACE("game " + std::to_string(i) + ", ply " +
                   std::to_string(Board::history->count));
      check();
      if (testing::Test::HasFailure()) return;
    } while (
        game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion) &&
        board.tryMove(fromRank, fromFile, toRank, toFile, kind, promotion));
  }
}

}  // namespace

// The shapes of moves that let the search and the attack test pass pieces
// by: every generated move and every target a piece can reach has one.
TEST_F(BoardTest, MoveShapesHoldEveryGeneratedMoveAndEveryReach) {
  atEveryPositionOfTheSampleGames(*board, [&] {
    for (int32_t colour : {Black, White}) {
      for (Piece* piece : piecesOf(colour)) {
        for (const MoveRecord& move : movesOf(piece)) {
          EXPECT_TRUE(hasShape(moveShapes, piece->keyCode, move.from, move.to))
              << piece->kind << " " << move.from << " " << move.to;
        }
        for (int32_t to = 0; to < 64; ++to) {
          Board::currentMove.to = to;
          piece->canReach();
          if (!Board::moveFound) continue;
          EXPECT_TRUE(hasShape(moveShapes, piece->keyCode, piece->square, to));
          const int32_t d = to - piece->square;
          const bool pawnStep =
              piece->kind == PawnKind && d != -9 && d != -7 && d != 7 && d != 9;
          if (!pawnStep) {
            EXPECT_TRUE(
                hasShape(attackShapes, piece->keyCode, piece->square, to))
                << piece->kind << " " << piece->square << " " << to;
          }
        }
      }
    }
  });
}

TEST_F(BoardTest, IsAttackedAgreesWithAskingEveryPieceInRealGames) {
  atEveryPositionOfTheSampleGames(*board, [&] {
    for (int32_t colour : {Black, White}) {
      for (Piece* piece : piecesOf(colour)) {
        EXPECT_EQ(board->isAttacked(piece), attackedByAnyPiece(piece))
            << piece->kind << " on " << piece->square;
      }
    }
    // The king that tryMove would not test again is really safe.
    if (Board::notToMoveKingSafe) {
      EXPECT_FALSE(attackedByAnyPiece(Board::kingOf[1 - Board::sideToMove]));
    }
  });
}

// Every move of the side to move, described with and without its origin
// and, for promotions, with each piece, is found as the search over all
// generated moves finds it (over a quarter of the sample games: each
// position takes hundreds of searches).
TEST_F(BoardTest, MoveSearchAgreesWithSearchingEveryGeneratedMove) {
  int64_t searches = 0;
  atEveryPositionOfTheSampleGames(
      *board,
      [&] {
        std::vector<MoveRecord> moves;
        for (Piece* piece : piecesOf(Board::sideToMove))
          for (const MoveRecord& move : movesOf(piece)) moves.push_back(move);
        for (const MoveRecord& move : moves) {
          const int32_t kind = Board::squares[move.from]->kind;
          const int32_t rank = move.from >> 3, file = move.from & 7;
          const int32_t toRank = move.to >> 3, toFile = move.to & 7;
          const bool promotion =
              move.moveKind >= PromoteQueen && move.moveKind <= PromoteRook;
          for (auto [fromRank, fromFile] :
               {std::pair{8, 8}, std::pair{rank, 8}, std::pair{8, file},
                std::pair{rank, file}}) {
            // No promotion piece; each piece for a promotion; a queen named
            // for a move that is none.
            for (int32_t named : {6, 1, 2, 3, 4}) {
              if (named != 6 && named != 4 && !promotion) continue;
              // The target square, or its file alone as castling names it.
              for (int32_t describedRank : {toRank, 8}) {
                const MoveRecord expected = firstFittingOfAll(
                    fromRank, fromFile, describedRank, toFile, kind, named);
                const MoveRecord* found = board->findMove(
                    fromRank, fromFile, describedRank, toFile, kind, named);
                ++searches;
                const bool same =
                    found == nullptr ? expected.moveKind == -1
                                     : found->from == expected.from &&
                                           found->to == expected.to &&
                                           found->moveKind == expected.moveKind;
                if (!same) {
                  ADD_FAILURE() << "move " << move.from << "-" << move.to
                                << " described " << fromRank << fromFile
                                << describedRank << toFile << " " << named;
                  return;
                }
              }
            }
          }
        }
      },
      25);
  EXPECT_GT(searches, 100000);
}

TEST_F(BoardTest, ReplayingAndUnmakingRealGamesRestoresEverything) {
  GameStore games;
  ASSERT_TRUE(games.load(MARROWDALE_SOURCE_DIR "/data/sample.pgn"));
  ASSERT_GT(games.size(), 50);
  int32_t replayed = 0;
  for (int32_t i = 0; GameRecord* game = games.gameAt(i); ++i) {
    board->setUp(game->startSquares, game->sideToMove);
    const Snapshot start = Snapshot::take();
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    bool ok = true;
    while (ok &&
           game->nextMove(fromRank, fromFile, toRank, toFile, kind, promotion))
      ok = board->tryMove(fromRank, fromFile, toRank, toFile, kind, promotion);
    if (ok) {
      ++replayed;
    } else {
      // The only stop a legal game may meet: the first matching piece is
      // pinned while another could make the move.
      EXPECT_TRUE(
          anotherMatchIsLegal(*board, fromRank, fromFile, toRank, toFile, kind))
          << "game " << i << " stopped at token " << game->cursor - 1;
    }
    while (Board::history->count > 0) board->unmakeMove();
    ASSERT_TRUE(Snapshot::take() == start) << "game " << i;
  }
  EXPECT_GE(replayed, games.size() * 95 / 100);
}
