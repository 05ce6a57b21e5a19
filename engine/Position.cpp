// Positions as values: read from a FEN or from a list of pieces, and
// refused when the learner could never have seen them.
#include <array>
#include <string>
#include <vector>

#include "SquareSets.h"
#include "marrowdale/Evaluation.h"

namespace marrowdale {

using namespace tables;

namespace {

// Sets *why (when asked for) and gives no position.
std::optional<Position> refused(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return std::nullopt;
}

// The squares a colour's pieces attack reach `square`.
bool attacks(std::span<const Piece> pieces, SquareSet occupied, int square) {
  for (const Piece& piece : pieces) {
    const int from = piece.square;
    SquareSet reach = 0;
    switch (piece.kind) {
      case Pawn:
        reach = pawnReach[piece.colour][from];
        break;
      case Knight:
        reach = knightReach[from];
        break;
      case Bishop:
        reach = bishopReach(from, occupied);
        break;
      case Rook:
        reach = rookReach(from, occupied);
        break;
      case Queen:
        reach = queenReach(from, occupied);
        break;
      case King:
        reach = kingReach[from];
        break;
    }
    if (reach & setOf(square)) return true;
  }
  return false;
}

}  // namespace

std::optional<Position> Position::fromPieces(std::span<const Piece> pieces,
                                             Colour sideToMove,
                                             std::string* why) {
  Position position;
  if (sideToMove != White && sideToMove != Black)
    return refused(why, "the side to move is no colour");
  position.side = sideToMove;
  SquareSet occupied = 0;
  bool kings[2] = {};
  for (const Piece& piece : pieces) {
    // The piece itself.
    if (piece.kind > King) return refused(why, "a piece of no kind");
    if (piece.colour != White && piece.colour != Black)
      return refused(why, "a piece of no colour");
    if (piece.square > 63) return refused(why, "a piece off the board");
    if (occupied & setOf(piece.square))
      return refused(why, "two pieces on one square");
    occupied |= setOf(piece.square);
    const int rank = rankOf(piece.square);
    if (piece.kind == Pawn && (rank == 0 || rank == 7))
      return refused(why, "a pawn on the first or last rank");
    // Its place in its colour's list: the king heads it.
    uint8_t& count = position.counts[piece.colour];
    auto& list = position.lists[piece.colour];
    if (count == maxPiecesPerSide)
      return refused(why, "more than 16 pieces of one colour");
    if (piece.kind == King) {
      if (kings[piece.colour])
        return refused(why, "it needs exactly one king of each colour");
      kings[piece.colour] = true;
      for (int i = count; i > 0; --i) list[i] = list[i - 1];
      list[0] = piece;
    } else {
      list[count] = piece;
    }
    ++count;
  }
  if (!kings[White] || !kings[Black])
    return refused(why, "it needs exactly one king of each colour");
  // A position whose side to move could take the other king is no
  // position of a game.
  const int otherKing = position.lists[1 - sideToMove][0].square;
  if (attacks(position.pieces(sideToMove), occupied, otherKing))
    return refused(why, "the side not to move is in check");
  return position;
}

namespace {

// A FEN's piece letters by kind, black's; white's are the capitals.
constexpr std::string_view letters = "pnbrqk";

// The kind and colour of a FEN piece letter; false for any other character.
bool pieceOfLetter(char letter, Kind& kind, Colour& colour) {
  const bool white = letter >= 'A' && letter <= 'Z';
  const size_t at = letters.find(white ? char(letter - 'A' + 'a') : letter);
  if (at == std::string_view::npos) return false;
  kind = Kind(at);
  colour = white ? White : Black;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The order in which set-up creates a colour's pieces, by kind: each new
// piece goes before the one created just before it, so the list runs
// backwards through this order after the king.
constexpr Kind creationOrder[] = {King, Queen, Knight, Bishop, Rook, Pawn};

}  // namespace

std::string placementField(std::span<const Piece> pieces) {
  std::array<char, 64> board{};
  for (const Piece& piece : pieces) {
    const char letter = letters[piece.kind];
    board[piece.square] =
        piece.colour == White ? char(letter - 'a' + 'A') : letter;
  }
  std::string text;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char letter = board[8 * rank + file];
      if (letter == 0) {
        ++empty;
        continue;
      }
      if (empty > 0) text += char('0' + empty);
      empty = 0;
      text += letter;
    }
    if (empty > 0) text += char('0' + empty);
    if (rank > 0) text += '/';
  }
  return text;
}

std::string placementText(const Position& position) {
  std::vector<Piece> pieces;
  for (const Colour colour : {White, Black})
    for (const Piece& piece : position.pieces(colour)) pieces.push_back(piece);
  return placementField(pieces) +
         (position.sideToMove() == White ? " w" : " b");
}

std::optional<Position> Position::fromFen(std::string_view fen,
                                          std::string* why) {
  size_t at = 0;
  while (at < fen.size() && isBlank(fen[at])) ++at;

  // Placement, eight ranks from the eighth down; the squares of each colour
  // and kind in reading order.
  std::array<std::array<std::array<uint8_t, 64>, KindCount>, 2> squares;
  std::array<std::array<uint8_t, KindCount>, 2> found{};
  int rank = 7, file = 0;
  for (; at < fen.size() && !isBlank(fen[at]); ++at) {
    const char c = fen[at];
    Kind kind;
    Colour colour;
    if (c == '/') {
      if (file != 8 || rank == 0)
        return refused(why, file != 8
                                ? "rank " + std::to_string(rank + 1) + " has " +
                                      std::to_string(file) + " squares, not 8"
                                : "the placement has more than 8 ranks");
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else if (pieceOfLetter(c, kind, colour)) {
      if (file < 8) {
        uint8_t& n = found[colour][kind];
        if (n < 64) squares[colour][kind][n++] = uint8_t(8 * rank + file);
      }
      ++file;
    } else {
      return refused(why, "rank " + std::to_string(rank + 1) + " holds '" +
                              std::string(1, c) +
                              "', no piece letter or digit 1 to 8");
    }
    if (file > 8)
      return refused(
          why, "rank " + std::to_string(rank + 1) + " has more than 8 squares");
  }
  if (rank != 0 || file != 8)
    return refused(why, rank != 0 ? "the placement has fewer than 8 ranks"
                                  : "rank 1 has " + std::to_string(file) +
                                        " squares, not 8");

  // Side to move.
  while (at < fen.size() && isBlank(fen[at])) ++at;
  if (at == fen.size()) return refused(why, "no side to move");
  const size_t sideEnd = at + 1;
  if ((fen[at] != 'w' && fen[at] != 'b') ||
      (sideEnd < fen.size() && !isBlank(fen[sideEnd])))
    return refused(why, "the side to move is not w or b");

  // The pieces in the board's list order: its king, then backwards
  // through the creation order.
  std::array<Piece, 2 * maxPiecesPerSide> pieces;
  size_t count = 0;
  for (int colour = 1; colour >= 0; --colour) {
    if (found[colour][King] != 1)
      return refused(why, "it needs exactly one king of each colour");
    int total = 0;
    for (int kind = 0; kind < KindCount; ++kind) total += found[colour][kind];
    if (total > maxPiecesPerSide)
      return refused(why, "more than 16 pieces of one colour");
    pieces[count++] = {King, Colour(colour), squares[colour][King][0]};
    for (int k = KindCount - 1; k >= 1; --k) {
      const Kind kind = creationOrder[k];
      for (int i = found[colour][kind] - 1; i >= 0; --i)
        pieces[count++] = {kind, Colour(colour), squares[colour][kind][i]};
    }
  }
  return fromPieces(std::span(pieces.data(), count),
                    fen[at] == 'w' ? White : Black, why);
}

}  // namespace marrowdale
