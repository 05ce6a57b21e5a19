// Moves as text: long algebraic notation for UCI, standard algebraic
// notation for PGN, written and read against the legal moves.
#include <string>

#include "RuleTables.h"
#include "marrowdale/GamePosition.h"

namespace marrowdale {

using namespace tables;

namespace {

std::string squareName(int square) {
  return {char('a' + fileOf(square)), char('1' + rankOf(square))};
}

// The square a two-character name gives; -1 for none.
int squareNamed(char file, char rank) {
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return -1;
  return (rank - '1') * 8 + (file - 'a');
}

constexpr std::string_view sanLetters = "PNBRQK";

// The promotion kind of a letter (either case); -1 for none.
int promotionOf(char letter) {
  switch (letter) {
    case 'n':
    case 'N':
      return Knight;
    case 'b':
    case 'B':
      return Bishop;
    case 'r':
    case 'R':
      return Rook;
    case 'q':
    case 'Q':
      return Queen;
  }
  return -1;
}

}  // namespace

// --- UCI --------------------------------------------------------------------

std::string GamePosition::uciText(Move move) const {
  std::string text = squareName(move.from()) + squareName(move.to());
  if (move.isPromotion()) text += "pnbrqk"[move.promotion()];
  return text;
}

std::optional<Move> GamePosition::parseUci(std::string_view text) const {
  if (text.size() != 4 && text.size() != 5) return std::nullopt;
  const int from = squareNamed(text[0], text[1]);
  const int to = squareNamed(text[2], text[3]);
  const int promotion = text.size() == 5 ? promotionOf(text[4]) : -1;
  if (from < 0 || to < 0 ||
      (text.size() == 5 && (promotion < 0 || text[4] < 'a')))
    return std::nullopt;
  MoveList list;
  legalMoves(list);
  for (const Move move : list)
    if (move.from() == from && move.to() == to &&
        (move.isPromotion() ? int(move.promotion()) == promotion
                            : promotion < 0))
      return move;
  return std::nullopt;
}

// --- SAN --------------------------------------------------------------------

std::string GamePosition::sanText(Move move) const {
  std::string text;
  const Kind kind = movingKind(move);
  const int from = move.from(), to = move.to();
  if (move.kind() == Move::Castling) {
    text = to > from ? "O-O" : "O-O-O";
  } else if (kind == Pawn) {
    if (isCapture(move)) {
      text += char('a' + fileOf(from));
      text += 'x';
    }
    text += squareName(to);
    if (move.isPromotion()) {
      text += '=';
      text += sanLetters[move.promotion()];
    }
  } else {
    text += sanLetters[kind];
    // Other pieces of the kind that may go there too: the file tells them
    // apart if it can, else the rank, else both.
    MoveList list;
    legalMoves(list);
    bool rivals = false, sameFile = false, sameRank = false;
    for (const Move other : list) {
      if (other.to() != to || other.from() == from || movingKind(other) != kind)
        continue;
      rivals = true;
      sameFile |= fileOf(other.from()) == fileOf(from);
      sameRank |= rankOf(other.from()) == rankOf(from);
    }
    if (rivals && (!sameFile || sameRank)) text += char('a' + fileOf(from));
    if (rivals && sameFile) text += char('1' + rankOf(from));
    if (isCapture(move)) text += 'x';
    text += squareName(to);
  }
  // Check and mate.
  GamePosition after = *this;
  after.make(move);
  if (after.inCheck()) {
    MoveList replies;
    after.legalMoves(replies);
    text += replies.empty() ? '#' : '+';
  }
  return text;
}

std::optional<Move> GamePosition::parseSan(std::string_view text) const {
  // Marks of check, mate and comment.
  while (!text.empty() &&
         std::string_view("+#!?").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  MoveList list;
  legalMoves(list);

  // Castling.
  if (text == "O-O" || text == "0-0" || text == "O-O-O" || text == "0-0-0") {
    const bool kingSide = text.size() == 3;
    for (const Move move : list)
      if (move.kind() == Move::Castling &&
          (move.to() > move.from()) == kingSide)
        return move;
    return std::nullopt;
  }

  // The piece letter, then from the end: promotion, target square, and
  // what is left names the origin's file or rank (or both).
  if (text.empty()) return std::nullopt;
  int kind = Pawn;
  if (const size_t letter = sanLetters.find(text.front());
      letter != std::string_view::npos && letter != 0) {
    kind = int(letter);
    text.remove_prefix(1);
  }
  int promotion = -1;
  if (kind == Pawn && text.size() >= 3 && promotionOf(text.back()) >= 0 &&
      (text[text.size() - 2] == '=' ||
       (text.back() >= 'A' && text.back() <= 'Z'))) {
    promotion = promotionOf(text.back());
    text.remove_suffix(text[text.size() - 2] == '=' ? 2 : 1);
  }
  if (text.size() < 2) return std::nullopt;
  const int to = squareNamed(text[text.size() - 2], text.back());
  if (to < 0) return std::nullopt;
  text.remove_suffix(2);
  if (!text.empty() && (text.back() == 'x' || text.back() == ':'))
    text.remove_suffix(1);
  int fromFile = -1, fromRank = -1;
  for (const char c : text) {
    if (c >= 'a' && c <= 'h' && fromFile < 0)
      fromFile = c - 'a';
    else if (c >= '1' && c <= '8' && fromRank < 0)
      fromRank = c - '1';
    else
      return std::nullopt;
  }

  // The one legal move that fits.
  std::optional<Move> found;
  for (const Move move : list) {
    if (move.to() != to || int(movingKind(move)) != kind ||
        move.kind() == Move::Castling)
      continue;
    if ((fromFile >= 0 && fileOf(move.from()) != fromFile) ||
        (fromRank >= 0 && rankOf(move.from()) != fromRank))
      continue;
    if (move.isPromotion() ? int(move.promotion()) != promotion
                           : promotion >= 0)
      continue;
    if (found) return std::nullopt;  // it fits more than one
    found = move;
  }
  return found;
}

}  // namespace marrowdale
