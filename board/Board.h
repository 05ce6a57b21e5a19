// The one process-wide chess position and the operations that change it.
//
// Every class that works on the position (the pieces, the position hash,
// the evaluator, the learner) derives from Board. The state is held in
// class-wide (static) members, so there is exactly one board per process
// and deriving adds no data: each derived object sees the same position.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/StartSquares.h"

class Piece;
class PositionHash;

// Squares are 8 * rank + file (a1 = 0, h1 = 7, a8 = 56, h8 = 63).
constexpr int32_t NoSquare = 64;

// Colours. The empty marker's colour is neither side.
constexpr int32_t Black = 0;
constexpr int32_t White = 1;
constexpr int32_t NoColour = 2;

// Piece kinds.
using PieceKind = int32_t;
constexpr PieceKind PawnKind = 0;
constexpr PieceKind KnightKind = 1;
constexpr PieceKind BishopKind = 2;
constexpr PieceKind RookKind = 3;
constexpr PieceKind QueenKind = 4;
constexpr PieceKind KingKind = 5;
constexpr PieceKind EmptyKind = 6;

// Move kinds carried by MoveRecord::moveKind.
constexpr int32_t OrdinaryMove = 0;
constexpr int32_t CastleQueenSide = 1;  // king e -> c, rook a -> d
constexpr int32_t CastleKingSide = 2;   // king e -> g, rook h -> f
constexpr int32_t EnPassantMove = 3;
constexpr int32_t PromoteQueen = 4;
constexpr int32_t PromoteKnight = 5;
constexpr int32_t PromoteBishop = 6;
constexpr int32_t PromoteRook = 7;
constexpr int32_t OwnPieceInWay = 11;  // line test result only, never a move
constexpr int32_t DoublePawnStep = 12;

constexpr bool isPromotion(int32_t moveKind) {
  return moveKind >= PromoteQueen && moveKind <= PromoteRook;
}

// Refusal reasons written to currentMove.status by tryMove.
constexpr int32_t StatusHistoryFull = 2;
constexpr int32_t StatusOpponentInCheck = 7;

// Capacities.
constexpr int32_t HistoryCapacity = 441;
constexpr int32_t MoveLimit = 400;  // tryMove refuses when count + 2 >= this
// One kind's generation in tryMove writes here without a bound of its own.
// A colour holds at most 16 pieces and a queen has at most 27 moves, so
// 16 * 27 records cover every kind of every legal set-up.
constexpr int32_t MoveBufferCapacity = 16 * 27;

// How a replay reads a move that names a piece kind and a target: the
// learner's rule takes the first piece in list order that has such a
// move and refuses the move when that piece may not make it; the rules of
// chess take the piece that may.
enum class MoveRule { learner, legal };

struct MoveRecord {
  int32_t from;
  int32_t to;
  int32_t moveKind;
  int32_t status;
};

// Where the generators append: a cursor into a record buffer and a count.
struct MoveList {
  MoveRecord* cursor;
  int32_t count;
};

// One made move, with what is needed to unmake it.
struct HistoryEntry {
  Piece* movedPiece;   // after a promotion, the new piece
  Piece* targetPiece;  // what stood on `to`: captured piece or empty marker
  Piece* extraPiece;   // castling rook, pawn taken en passant, promoted pawn
  int32_t from;
  int32_t to;
  int32_t extraSquare;  // rook's start square, or the en-passant victim's
  int32_t rookTo;
  int32_t specialDone;  // moveKind as made, 0..7 (a double step is 0)
  int32_t previousEnPassant;
};

struct History {
  int32_t count;
  HistoryEntry entries[HistoryCapacity];
};

class Board {
 public:
  // Runs the one-time initialisation the first time any board-derived
  // object is built in the process (or after releaseBoard).
  Board();

  // --- Position set-up -------------------------------------------------
  // Throws away the current position (unmaking every recorded move and
  // deleting every piece) and places a game's start position.
  void setUp(const StartSquares& startSquares, uint8_t side);
  // Unmakes every recorded move, then deletes every piece once.
  void clearBoard();
  // Clears the board and frees the shared buffers and the position hash.
  void releaseBoard();

  // --- Attacks ---------------------------------------------------------
  // True when a piece of the other colour can reach the piece's square.
  bool isAttacked(const Piece* piece);

  // --- Doing and undoing moves -----------------------------------------
  // Plays currentMove, a move generated in the current position.
  void makeMove();
  // Takes back the last recorded move exactly.
  void unmakeMove();
  // Finds the described move among the generated moves of the side to
  // move, makes it and keeps it only when the mover's king is not left
  // attacked. Ranks and files of 8 mean "any"; promotion 1..4 names the
  // piece (knight, bishop, rook, queen). False leaves the board unchanged.
  bool tryMove(int32_t fromRank, int32_t fromFile, int32_t toRank,
               int32_t toFile, int32_t pieceKind, int32_t promotion);
  // tryMove by the rules of chess: when the first piece whose move fits
  // the description may not make it (it is pinned), the next that fits
  // is tried, in list order, and so on. A description that tryMove takes
  // is taken the same way; one that only a later piece may make, such as
  // "Nc3" with the first knight that reaches c3 pinned, is made by it.
  bool tryLegalMove(int32_t fromRank, int32_t fromFile, int32_t toRank,
                    int32_t toFile, int32_t pieceKind, int32_t promotion);
  // tryMove or tryLegalMove, as the rule says: the one choice that the
  // harvest and marrowdale replay both make.
  bool tryMoveBy(MoveRule rule, int32_t fromRank, int32_t fromFile,
                 int32_t toRank, int32_t toFile, int32_t pieceKind,
                 int32_t promotion) {
    return rule == MoveRule::legal ? tryLegalMove(fromRank, fromFile, toRank,
                                                  toFile, pieceKind, promotion)
                                   : tryMove(fromRank, fromFile, toRank, toFile,
                                             pieceKind, promotion);
  }
  // tryMove's search alone: the first generated move of the named kind
  // that fits the description, in the move buffer, with the named
  // promotion piece; none when no move fits or a promotion piece is named
  // for a move that is no promotion.
  MoveRecord* findMove(int32_t fromRank, int32_t fromFile, int32_t toRank,
                       int32_t toFile, int32_t pieceKind, int32_t promotion);
  // findMove's search from the piece `first` of the side to move's list
  // on, up to its king; `mover` is set to the piece of the move found.
  MoveRecord* findMoveFrom(Piece* first, int32_t fromRank, int32_t fromFile,
                           int32_t toRank, int32_t toFile, int32_t pieceKind,
                           int32_t promotion, Piece*& mover);
  // Plays currentMove and keeps it only when the mover's king is not left
  // attacked; otherwise takes it back and returns false.
  bool makeIfLegal();
  // tryMove's refusals before any search: the move limit reached, or the
  // side not to move in check; they set currentMove.status.
  bool refusedBeforeSearch();

  // --- Shared state ----------------------------------------------------
  static uint8_t initialised;
  static Piece* squares[65];    // [64] is always the empty marker
  static Piece* pieceById[33];  // 0..15 white, 16..31 black, 32 empty marker
  static Piece* kingOf[2];      // indexed by colour
  static uint8_t sideToMove;
  static int32_t enPassantSquare;
  static MoveRecord currentMove;
  static uint8_t moveFound;
  static MoveList* currentMoveList;
  // 1 while the king of the side not to move is known not to be attacked:
  // makeIfLegal has just tested it after the last move, and nothing has
  // changed the position since (making, unmaking and set-up clear it).
  // tryMove's refusal of a position whose side not to move is in check
  // then needs no test of its own.
  static uint8_t notToMoveKingSafe;
  static MoveRecord* moveBuffer;
  static History* history;
  static PositionHash* positionHash;

  // Kept with the board for the evaluation model.
  static int32_t currentPositionType;
  static uint8_t pawnEndingFlag;
  static int32_t pawnFileCounts[2][10];  // [colour][file + 1], guards at 0, 9
  // Per colour, its king's zone: one bit per square (bit s for square s),
  // set when the square is empty and next to that king.
  static uint64_t kingZoneMap[2];
  static uint64_t* ownZone;
  static uint64_t* enemyZone;
  // The squares the pieces of both lists stand on, one bit per square;
  // taken afresh by each computation of the configuration words.
  static uint64_t occupiedSquares;
};

// The piece that would be created for a start-list kind (0 pawn, 1 rook,
// 2 bishop, 3 knight, 4 queen, 5 king).
constexpr PieceKind startListKindToPieceKind[6] = {
    PawnKind, RookKind, BishopKind, KnightKind, QueenKind, KingKind};
