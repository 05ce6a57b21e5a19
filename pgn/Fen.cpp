// The start position of a game from the text of its FEN tag.
#include <bitset>
#include <cstddef>
#include <string>

#include "pgn/GameRecord.h"

// The start list a FEN letter feeds (6 * colour + start-list kind), or -1
// for a character that is no piece letter.
static constexpr int32_t startListOf(char letter) {
  constexpr char letters[] = "prbnqkPRBNQK";
  for (int32_t list = 0; list < 12; ++list) {
    if (letters[list] == letter) return list;
  }
  return -1;
}

constexpr int32_t BlackKingList = startListOf('k');
constexpr int32_t WhiteKingList = startListOf('K');
constexpr int32_t BlackPawnList = startListOf('p');
constexpr int32_t WhitePawnList = startListOf('P');
// The board holds at most this many pieces of one colour.
constexpr size_t MaxPiecesPerColour = 16;

// The character at index, or NUL past the end of the text.
static char charAt(const std::string& text, size_t index) {
  return index < text.size() ? text[index] : '\0';
}

static void skipBlanks(const std::string& text, size_t& index) {
  while (charAt(text, index) == ' ') ++index;
}

// A field ends at a blank, at the closing quotation mark or at the end.
static bool atFieldEnd(const std::string& text, size_t index) {
  const char c = charAt(text, index);
  return index >= text.size() || c == ' ' || c == '"';
}

// Reads a decimal counter without testing its characters. Arithmetic wraps
// modulo 2^32 so that a long run of digits cannot overflow.
static int32_t readCounter(const std::string& text, size_t& index) {
  uint32_t value = 0;
  while (!atFieldEnd(text, index)) {
    value = value * 10 + static_cast<uint32_t>(charAt(text, index) - '0');
    ++index;
  }
  return static_cast<int32_t>(value);
}

// Appends the pieces of the FEN placement that starts at index, eight ranks
// from the eighth down; returns the index just after the placement.
static size_t placePieces(const std::string& text, size_t index,
                          StartSquares::Lists& lists) {
  int32_t rankBase = 56;
  int32_t fileCount = 0;
  while (rankBase >= 0 && index < text.size()) {
    const char c = text[index];
    const int32_t list = startListOf(c);
    if (list >= 0) {
      lists[static_cast<size_t>(list)].push_back(rankBase + fileCount);
      ++fileCount;
    }
    if (c >= '1' && c <= '8') fileCount += c - '0';
    if (fileCount < 8 && c != '/') {
      ++index;
      continue;
    }
    // A rank filled up by this very character is followed by its separator.
    if (c != '/') ++index;
    rankBase -= 8;
    fileCount = 0;
    ++index;
  }
  return index;
}

// True when the board can hold the placement: one king of each colour, at
// most sixteen pieces a colour, one piece a square and no pawn on the
// first or last rank (a pawn there would step off the board).
static bool isSoundPlacement(const StartSquares::Lists& lists) {
  if (lists[BlackKingList].size() != 1 || lists[WhiteKingList].size() != 1) {
    return false;
  }
  std::bitset<64> taken;
  for (size_t colour = 0; colour < 2; ++colour) {
    size_t pieces = 0;
    for (size_t kind = 0; kind < 6; ++kind) {
      for (const int32_t square : lists[6 * colour + kind]) {
        if (taken.test(static_cast<size_t>(square))) return false;
        taken.set(static_cast<size_t>(square));
      }
      pieces += lists[6 * colour + kind].size();
    }
    if (pieces > MaxPiecesPerColour) return false;
  }
  for (const size_t list : {size_t{BlackPawnList}, size_t{WhitePawnList}}) {
    for (const int32_t square : lists[list]) {
      if (square < 8 || square >= 56) return false;
    }
  }
  return true;
}

bool GameRecord::isFenTag(std::string_view tagText) {
  const std::string_view name = tagText.substr(0, 4);
  return name == "FEN " || name == "fen " || name == "Fen ";
}

std::string GameRecord::fenTagValue() const {
  std::string value;
  for (const std::string_view tag : tagTexts) {
    if (!isFenTag(tag)) continue;
    const size_t open = tag.find('"');
    if (open == std::string_view::npos) {
      value.clear();
      continue;
    }
    const size_t close = tag.find('"', open + 1);
    value = tag.substr(
        open + 1, close == std::string_view::npos ? close : close - open - 1);
  }
  return value;
}

bool GameRecord::parseFen(std::string tagText) {
  // Piece placement, after the opening quotation mark
  size_t index = 0;
  while (index < tagText.size() && tagText[index] != '"') ++index;
  // The pieces join those the lists already hold (from an earlier FEN tag
  // of the game), so that a second placement is judged with the first.
  StartSquares::Lists lists = startSquares.lists();
  index = placePieces(tagText, index + 1, lists);

  // Validation
  if (!isSoundPlacement(lists) || !startSquares.assign(lists)) {
    startSquares.clear();
    return false;
  }

  // Side to move
  skipBlanks(tagText, index);
  sideToMove = charAt(tagText, index) == 'b' ? 0 : 1;
  ++index;

  // Castling
  skipBlanks(tagText, index);
  castlingRights = {0, 0, 0, 0};
  for (; !atFieldEnd(tagText, index); ++index) {
    switch (tagText[index]) {
      case 'K':
        castlingRights[0] = 1;
        break;
      case 'Q':
        castlingRights[1] = 1;
        break;
      case 'k':
        castlingRights[2] = 1;
        break;
      case 'q':
        castlingRights[3] = 1;
        break;
      default:
        break;
    }
  }

  // En passant
  skipBlanks(tagText, index);
  if (charAt(tagText, index) == '-') {
    enPassantSquare = 64;
    index += 1;
  } else {
    enPassantSquare =
        (charAt(tagText, index) - 'a') + 8 * (charAt(tagText, index + 1) - '1');
    index += 2;
  }

  // Move counters
  skipBlanks(tagText, index);
  halfmoveClock = readCounter(tagText, index);
  skipBlanks(tagText, index);
  fullmoveNumber = readCounter(tagText, index);
  return true;
}
