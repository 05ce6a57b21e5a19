// A chess position for engines: the rules of chess on sets of squares,
// with the evaluator's view of the same position.
//
//   auto game = marrowdale::GamePosition::start();   // or fromFen(fen)
//   marrowdale::MoveList moves;
//   game.legalMoves(moves);
//   game.make(moves[0]);
//   double v = marrowdale::evaluate(weights, game.describe(), &cache);
//   game.unmake();
//
// A GamePosition is a value: it holds the board, the side to move, the
// castling rights, the en-passant square, the move counters, the keys of
// every position since the last set-up (for repetitions), and whether each
// king has castled. Moves are generated legal (castling rights, en passant,
// promotions, check). Each side keeps its pieces in the order the learner's
// board keeps them (the set-up's order; a taken piece leaves its place, a
// promoted piece takes its pawn's), and a king that castles is marked as
// castled, so that position() describes and evaluates exactly as the
// learner's harvest does for the same game position.
//
// Nothing here throws except std::bad_alloc.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marrowdale/Evaluation.h"

namespace marrowdale {

// --- Moves ------------------------------------------------------------------

// A move in 16 bits: origin, target and what kind of move it is. Castling
// is the king's move of two squares. The empty move (Move()) is no move.
class Move {
 public:
  enum Kind : uint8_t {
    Normal,
    DoubleStep,  // a pawn's first move of two squares
    Castling,
    EnPassant,
    PromoteKnight,
    PromoteBishop,
    PromoteRook,
    PromoteQueen,
  };

  constexpr Move() = default;
  constexpr Move(int from, int to, Kind kind = Normal)
      : value(uint16_t(from | to << 6 | int(kind) << 12)) {}

  constexpr int from() const { return value & 63; }
  constexpr int to() const { return (value >> 6) & 63; }
  constexpr Kind kind() const { return Kind(value >> 12); }
  constexpr bool isPromotion() const { return kind() >= PromoteKnight; }
  // The piece a promotion makes (knight .. queen).
  constexpr marrowdale::Kind promotion() const {
    return marrowdale::Kind(kind() - PromoteKnight + Knight);
  }
  constexpr uint16_t bits() const { return value; }
  static constexpr Move fromBits(uint16_t bits) {
    Move move;
    move.value = bits;
    return move;
  }
  constexpr explicit operator bool() const { return value != 0; }
  constexpr bool operator==(const Move&) const = default;

 private:
  uint16_t value = 0;
};

// The moves of one position: no position has more than 218 legal moves.
struct MoveList {
  std::array<Move, 256> moves;
  int count = 0;

  void add(Move move) { moves[count++] = move; }
  int size() const { return count; }
  bool empty() const { return count == 0; }
  Move operator[](int i) const { return moves[i]; }
  Move& operator[](int i) { return moves[i]; }
  const Move* begin() const { return moves.data(); }
  const Move* end() const { return moves.data() + count; }
  bool contains(Move move) const;
};

// --- Positions --------------------------------------------------------------

class GamePosition {
 public:
  static constexpr std::string_view startFen =
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

  // The standard start position.
  static GamePosition start();
  // A FEN: placement and side to move, then castling rights, en-passant
  // square, halfmove clock and move number, each of which may be left out
  // (no rights, no square, 0 and 1). A right counts only while its king
  // and rook stand on their start squares, and an en-passant square only
  // when a pawn of the side to move could take there. Refused (empty, the
  // reason in *why) are a placement the evaluator refuses (other than one
  // king a colour, more than 16 pieces a colour, a pawn on the first or
  // last rank, the side not to move in check) and fields that are not
  // FEN. No king has castled.
  static std::optional<GamePosition> fromFen(std::string_view fen,
                                             std::string* why = nullptr);
  // The FEN of the position; the en-passant square only where a capture
  // there is possible.
  std::string fen() const;

  // --- The board ---
  Colour sideToMove() const { return side; }
  // The piece on a square, if any.
  std::optional<Piece> pieceOn(int square) const;
  // The squares of a colour's pieces of a kind, bit s for square s.
  uint64_t squaresOf(Colour colour, Kind kind) const {
    return pieces[colour][kind];
  }
  uint64_t squaresOf(Colour colour) const { return colours[colour]; }
  uint64_t occupied() const { return colours[White] | colours[Black]; }
  int kingSquare(Colour colour) const;
  // The castling rights still held: bit 0 white king side, 1 white queen
  // side, 2 black king side, 3 black queen side.
  uint8_t castlingRights() const { return rights; }
  // The square a pawn may take en passant on; -1 when none.
  int enPassantSquare() const { return enPassant; }
  int halfmoveClock() const { return halfmoves; }
  int fullmoveNumber() const { return fullmoves; }
  // A key of the placement, side to move, rights and en-passant square:
  // equal for positions that repeat one another.
  uint64_t key() const { return zobristKey; }

  // Whether a colour's king has castled in the game (bit 27 of its word).
  // make() sets it for a castling move and unmake() takes it back; a FEN
  // cannot tell, so a game that starts from one says it here.
  bool hasCastled(Colour colour) const { return castled[colour]; }
  void setCastled(Colour colour, bool hasCastled = true) {
    castled[colour] = hasCastled;
  }

  // --- Moves ---
  bool inCheck() const;
  // Every legal move; or only the captures (en passant included) and the
  // promotions, a promotion to a queen alone.
  void legalMoves(MoveList& list) const;
  void legalCaptures(MoveList& list) const;
  bool isLegal(Move move) const;
  // Whether the move takes a piece (en passant included).
  bool isCapture(Move move) const;
  // The piece that moves, and the kind it takes (none for a quiet move).
  Kind movingKind(Move move) const { return Kind(cells[move.from()] % 6); }
  std::optional<Kind> capturedKind(Move move) const;

  // Makes a legal move (one of legalMoves()); unmake() takes back the
  // last move made and restores the position exactly as it was.
  void make(Move move);
  void unmake();
  // Passes the turn (for a search's null move); not while in check.
  void makeNull();
  void unmakeNull();
  // Moves made since the set-up and not taken back, null moves included.
  int plies() const { return int(history.size()); }

  // --- The end of a game ---
  // How often the position stood on the board since the last capture or
  // pawn move, this time included (3: a threefold repetition).
  int repetitions() const;
  // Whether it stood there before, within the last `plies` moves.
  bool repeatsWithin(int plies) const;
  // Neither side can mate by any series of moves: bare kings, a single
  // knight or bishop, or bishops all on squares of one colour.
  bool insufficientMaterial() const;

  // --- Text ---
  // Long algebraic notation as UCI writes it: e2e4, e1g1, e7e8q.
  std::string uciText(Move move) const;
  // Standard algebraic notation: Nbd7, exd6, O-O, e8=Q+, Qh4#.
  std::string sanText(Move move) const;
  // The legal move a text names in that notation; none when no legal
  // move fits or the text fits several. SAN may carry +, # and !? marks,
  // write castling with zeros and leave out the = of a promotion.
  std::optional<Move> parseUci(std::string_view text) const;
  std::optional<Move> parseSan(std::string_view text) const;

  // --- The evaluator's view ---
  // The position as the learner's board describes it: each side's pieces
  // in its list order from the king, and the castled kings.
  Position position() const;
  // positionType(position()) and describe(position()), read from the
  // position's own sets without building the Position: what a search
  // asks for at every node.
  int positionType() const;
  Description describe() const;

  // The leaf nodes of the legal move tree `depth` plies deep (the moves of
  // the last ply are counted, not made).
  uint64_t perft(int depth);

 private:
  GamePosition() = default;

  static constexpr uint8_t NoPiece = 12;  // a cell without a piece
  static constexpr uint8_t NoSlot = 255;

  // What a move changed, to take it back.
  struct Undo {
    Move move;
    uint8_t captured;         // piece code, or NoPiece
    uint8_t capturedOrdinal;  // its place in its colour's list
    uint8_t rights;
    int8_t enPassant;
    int halfmoves;
    bool castled[2];
    uint64_t key;
  };

  Undo& pushUndo(Move move);
  template <bool CapturesOnly>
  void generate(MoveList& list) const;
  template <bool CapturesOnly>
  void addKingMoves(MoveList& list, int king, uint64_t own,
                    uint64_t enemies) const;
  uint64_t attackersTo(int square, uint64_t occupancy) const;
  bool attackedBy(Colour colour, int square, uint64_t occupancy) const;
  bool enPassantLegal(int from, int to) const;
  void put(uint8_t code, int square, uint8_t ordinal);
  void remove(int square);
  void moveOn(int from, int to);
  void setEnPassantAfter(int from, int to);
  bool arrangeFromFen(std::string_view placement, std::string* why);
  bool readFenFields(std::string_view fields, std::string* why);
  void computeKey();

  std::array<std::array<uint64_t, KindCount>, 2> pieces{};
  std::array<uint64_t, 2> colours{};
  std::array<uint8_t, 64> cells{};     // piece code: colour * 6 + kind
  std::array<uint8_t, 64> ordinals{};  // the piece's place in its list
  // By colour and place: the square of the piece there, or NoSlot once it
  // was taken. Place 0 is the king.
  std::array<std::array<uint8_t, Position::maxPiecesPerSide>, 2> slots{};
  std::array<uint8_t, 2> slotCounts{};
  Colour side = White;
  uint8_t rights = 0;
  int8_t enPassant = -1;
  int halfmoves = 0;
  int fullmoves = 1;
  bool castled[2] = {};
  uint64_t zobristKey = 0;
  std::vector<Undo> history;
};

}  // namespace marrowdale
