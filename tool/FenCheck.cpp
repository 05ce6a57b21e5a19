// The checks of a FEN named on the command line.
#include "tool/FenCheck.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "board/Board.h"
#include "tool/Tool.h"

namespace {

// Longer than any FEN: nothing useful is lost by refusing it.
constexpr size_t longestFen = 128;

bool isPieceLetter(char c) {
  // The view leaves out the literal's closing NUL, so a NUL character is no piece letter.
  return std::string_view("pnbrqkPNBRQK").find(c) != std::string_view::npos;
}

// Why one rank of the placement is not eight squares; empty when it is.
std::string rankFault(std::string_view rank, int32_t rankNumber) {
  // A digit counts as that many empty squares and a letter as one: 4P3 gives 4 + 1 + 3 = 8. An
  // empty rank gives 0 and is refused.
  int32_t squares = 0;
  for (char c : rank) {
    if (c >= '1' && c <= '8') {
      squares += c - '0';
    } else if (isPieceLetter(c)) {
      ++squares;
    } else {
      return "rank " + std::to_string(rankNumber) + " holds '" + c +
             "', no piece letter or digit 1 to 8";
    }
  }
  if (squares == 8) return std::string();
  return "rank " + std::to_string(rankNumber) + " has " +
         std::to_string(squares) + " squares, not 8";
}

// Why the pieces of the placement do not fit the board; empty when they do.
std::string piecesFault(const std::vector<std::string_view>& ranks) {
  // Indexed by colour, so White and Black must be 0 and 1. The ranks have passed rankFault by now
  // and hold just digits and piece letters.
  int32_t kings[2] = {}, pieces[2] = {};
  for (size_t i = 0; i < ranks.size(); ++i)
    for (char c : ranks[i]) {
      if (!isPieceLetter(c)) continue;
      const int32_t colour = c >= 'A' && c <= 'Z' ? White : Black;
      ++pieces[colour];
      if (c == 'k' || c == 'K') ++kings[colour];
      // A FEN starts at rank 8, so index 0 is the last rank and index 7 the first.
      if ((c == 'p' || c == 'P') && (i == 0 || i == 7))
        return "a pawn on the first or last rank";
    }
  if (kings[White] != 1 || kings[Black] != 1)
    return "it needs exactly one king of each colour";
  // The king is among the sixteen.
  if (pieces[White] > 16 || pieces[Black] > 16)
    return "more than 16 pieces of one colour";
  return std::string();
}

std::string placementFault(const std::string& placement) {
  // The views point into placement and hold only while it lives, which covers the calls below.
  std::vector<std::string_view> ranks;
  size_t at = 0;
  while (true) {
    const size_t end = std::min(placement.find('/', at), placement.size());
    // The text after the last '/' is a rank too, even when empty: eight ranks with a trailing '/'
    // count as nine and are refused.
    ranks.push_back(std::string_view(placement).substr(at, end - at));
    if (end == placement.size()) break;
    at = end + 1;
  }
  // Must come before the rank checks: the rank numbers in the messages and the pawn test in
  // piecesFault both count on eight entries.
  if (ranks.size() != 8)
    return "the placement has " + std::to_string(ranks.size()) +
           " ranks, not 8";
  for (size_t i = 0; i < ranks.size(); ++i) {
    // Index 0 is reported as rank 8, index 7 as rank 1.
    const std::string fault = rankFault(ranks[i], 8 - static_cast<int32_t>(i));
    if (!fault.empty()) return fault;
  }
  return piecesFault(ranks);
}

bool isCastling(const std::string& field) {
  if (field == "-") return true;
  // The letters still allowed. For Kq, K leaves Qkq and q then leaves nothing; for qK, q uses up
  // everything and K is not found, so the field is refused.
  std::string_view rest = "KQkq";
  for (char c : field) {
    const size_t at = rest.find(c);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + 1);  // each letter once, in order
  }
  return !field.empty();
}

bool isEnPassant(const std::string& field) {
  // Checks the form of the square alone, not the pieces around it or the side to move.
  return field == "-" ||
         (field.size() == 2 && field[0] >= 'a' && field[0] <= 'h' &&
          (field[1] == '3' || field[1] == '6'));
}

bool isCounter(const std::string& field) {
  // Nine digits reach 999999999 at most, which fits a 32-bit signed integer.
  if (field.empty() || field.size() > 9) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  return true;
}

// Why the fields after the placement are not a FEN's; empty when they are.
std::string fieldsFault(const std::vector<std::string>& fields) {
  // fields[0] is the placement, so two fields are the least a FEN may have; each later one is
  // checked only if present.
  if (fields.size() < 2) return "no side to move";
  if (fields.size() > 6) return "more than six fields";
  if (fields[1] != "w" && fields[1] != "b")
    return "the side to move is '" + fields[1] + "', not w or b";
  if (fields.size() > 2 && !isCastling(fields[2]))
    return "castling rights '" + fields[2] + "' are not - or some of KQkq";
  if (fields.size() > 3 && !isEnPassant(fields[3]))
    return "en-passant square '" + fields[3] + "' is not - or on rank 3 or 6";
  // Fields 4 and 5, the two move counters; the size check above rules out more.
  for (size_t i = 4; i < fields.size(); ++i)
    if (!isCounter(fields[i]))
      return "move number '" + fields[i] + "' is no whole number";
  return std::string();
}

}  // namespace

std::vector<std::string> fenFields(const std::string& fen) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < fen.size()) {
    const size_t end = std::min(fen.find(' ', at), fen.size());
    // Nothing is stored between two blanks in a row or before a leading one, so no field is ever
    // empty.
    if (end > at) fields.push_back(fen.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

std::string usableFen(const std::string& fen) {
  // Comes first, so that the messages below quote printable text only. Tabs and line breaks are
  // refused as well, which leaves the blank as the one separator. Bytes above 127 fail one of the
  // two comparisons whether char is signed or not.
  for (char c : fen)
    if (c < ' ' || c > '~')
      throw ToolError("bad FEN: it holds a character that is not printable");
  if (fen.size() > longestFen)
    throw ToolError("bad FEN: longer than " + std::to_string(longestFen) +
                    " characters");
  const std::vector<std::string> fields = fenFields(fen);
  // Also catches a text of blanks alone, and makes fields[0] valid below.
  if (fields.empty()) throw ToolError("bad FEN: it is empty");
  std::string fault = placementFault(fields[0]);
  // The first fault found is the one reported, the placement's before the other fields'.
  if (fault.empty()) fault = fieldsFault(fields);
  if (!fault.empty()) throw ToolError("bad FEN '" + fen + "': " + fault);
  // Optional fields that were left out stay out; no defaults are filled in.
  std::string joined = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) joined += " " + fields[i];
  return joined;
}
