// Decoding moves in standard algebraic notation into the partial move
// description that the board completes. The text alone is read: whatever
// the token leaves open (the origin, as a rule) is left for the board.
#include <string_view>

#include "pgn/GameRecord.h"

// Values of the description that mean "not given".
constexpr int32_t AnyRankOrFile = 8;
constexpr int32_t NoPromotion = 6;

// The character at index, or NUL outside the token.
static char charAt(std::string_view token, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= token.size()) return '\0';
  return token[static_cast<size_t>(index)];
}

static bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }

// Move tokens begin with a file letter, a piece letter or the O of
// castling; move numbers, results, comments, variations and glyphs don't.
static bool isMoveToken(std::string_view token) {
  switch (charAt(token, 0)) {
    case 'O':
    case 'P':
    case 'N':
    case 'B':
    case 'R':
    case 'Q':
    case 'K':
      return true;
    default:
      return isFileLetter(charAt(token, 0));
  }
}

// Check and mate marks and move annotations, which a move token may end
// with.
static bool isMoveMark(char c) {
  return c == '#' || c == '+' || c == '?' || c == '!';
}

// The piece kind a letter names (N B R Q K), or -1.
static int32_t pieceKindOf(char letter) {
  switch (letter) {
    case 'N':
      return 1;
    case 'B':
      return 2;
    case 'R':
      return 3;
    case 'Q':
      return 4;
    case 'K':
      return 5;
    default:
      return -1;
  }
}

bool GameRecord::nextMove(int32_t& fromRank, int32_t& fromFile, int32_t& toRank,
                          int32_t& toFile, int32_t& pieceKind,
                          int32_t& promotion) {
  if (decodedOnly) {
    // Six values of at most 8 each, four bits apiece, in three bytes.
    const size_t at = 3 * static_cast<size_t>(cursor);
    if (cursor < 0 || at >= moveBytes.size()) return false;
    ++cursor;
    fromRank = moveBytes[at] & 0xf;
    fromFile = moveBytes[at] >> 4;
    toRank = moveBytes[at + 1] & 0xf;
    toFile = moveBytes[at + 1] >> 4;
    pieceKind = moveBytes[at + 2] & 0xf;
    promotion = moveBytes[at + 2] >> 4;
    return true;
  }

  // Find the move token
  std::string_view token;
  bool found = false;
  while (!found) {
    if (cursor < 0 || static_cast<size_t>(cursor) >= tokens.size()) {
      return false;
    }
    token = tokens[static_cast<size_t>(cursor)];
    ++cursor;
    found = isMoveToken(token);
  }

  // Presets
  fromRank = AnyRankOrFile;
  fromFile = AnyRankOrFile;
  toRank = AnyRankOrFile;
  toFile = AnyRankOrFile;
  pieceKind = 0;
  promotion = NoPromotion;

  // Check and mate marks and move annotations are dropped
  int32_t e = static_cast<int32_t>(token.size()) - 1;
  while (e >= 0 && isMoveMark(token[static_cast<size_t>(e)])) --e;

  // Castling: a king move to file g or c, on whatever rank the board finds
  const std::string_view body(token.data(), static_cast<size_t>(e + 1));
  if (body == "O-O" || body == "O-O-O") {
    toFile = body == "O-O" ? 6 : 2;
    pieceKind = 5;
    return true;
  }

  // Promotion, with the character before the piece letter stepped over
  const int32_t promoted = pieceKindOf(charAt(token, e));
  if (promoted >= 1 && promoted <= 4) {
    promotion = promoted;
    e -= 2;
  }

  // Destination
  toFile = charAt(token, e - 1) - 'a';
  toRank = charAt(token, e) - '1';
  if (toFile < 0 || toFile > 7 || toRank < 0 || toRank > 7) return false;

  // Origin rank and file, then the piece letter, read backwards
  int32_t p = e - 2;
  if (p < 0) return true;
  if (charAt(token, p) == 'x') --p;
  const char rank = charAt(token, p);
  if (rank >= '1' && rank <= '8') {
    fromRank = rank - '1';
    --p;
  }
  if (p < 0) return true;
  if (isFileLetter(charAt(token, p))) {
    fromFile = charAt(token, p) - 'a';
    --p;
  }
  if (p < 0) return true;
  const int32_t kind = pieceKindOf(charAt(token, p));
  if (kind >= 0) pieceKind = kind;
  return true;
}
