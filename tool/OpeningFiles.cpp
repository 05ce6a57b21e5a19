// The openings of a match read from a file (OpeningFiles.h).
#include "tool/OpeningFiles.h"

#include <algorithm>
#include <cctype>

#include "pgn/GameStore.h"
#include "tool/GameFiles.h"
#include "tool/Tool.h"

namespace {

// Turns a match's opening file into a list of openings, each a start position with the moves
// played from it. The file's name alone picks the reader: EPD gives one position without moves per
// line, PGN gives the first plies of each game. Both readers fill the same OpeningFile, counting
// openings that are too short or already decided, while a malformed game or line throws and ends
// the whole read. An empty list is an error too, so a caller that gets a result has at least one
// opening.
bool endsWith(const std::string& text, const std::string& end) {
  // The size test must come first: for a text shorter than the ending the subtraction would wrap
  // round and compare would throw.
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Works on its own lower-cased copy of the path and strips at most one packing suffix:
// "Book.EPD.gz" becomes "book.epd" and counts as EPD, while "book.epd.gz.gz" does not.
bool isEpdName(std::string path) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* packed : {".gz", ".xz", ".zst", ".zstd"})
    if (endsWith(path, packed)) {
      path.resize(path.size() - std::string(packed).size());
      break;
    }
  return endsWith(path, ".epd");
}

// Whether the rules end the game where the opening leaves it: such an
// opening is no game to play.
bool endsTheGame(const marrowdale::GamePosition& position) {
  PlayedGame::Result ignored;
  return !endByRules(position, ignored).empty();
}

// Plays each game's first plies on a position of its own, so every move kept is legal from the
// opening's FEN.
void readPgnOpenings(const std::string& path, int plies, OpeningFile& file) {
  GameStore games;
  std::string text;
  loadPgnFile(path, games, PgnGames::any, &text);
  size_t line = 1, counted = 0;  // the line at byte `counted` of the text
  for (int32_t index = 0; index < games.size(); ++index) {
    const size_t offset = size_t(games.gameOffsets[size_t(index)]);
    // Only the stretch since the previous game is scanned, so the text is counted once in all.
    // This needs the game offsets in ascending order.
    line += size_t(std::count(text.begin() + long(counted),
                              text.begin() + long(offset), '\n'));
    counted = offset;
    const std::string where = path + ": game " + std::to_string(index + 1) +
                              " (line " + std::to_string(line) + ")";
    GameRecord& game = *games.gameAt(index);
    Opening opening;
    opening.fen = game.fenTagValue();
    std::string why;
    std::optional<marrowdale::GamePosition> position =
        opening.fen.empty()
            ? marrowdale::GamePosition::start()
            : marrowdale::GamePosition::fromFen(opening.fen, &why);
    if (!position) throw ToolError(where + ": its FEN tag is refused: " + why);
    // The game reader tells which tokens are moves; the position reads
    // them by the rules of chess.
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    // The ply count is tested before nextMove, so no token beyond the wanted plies is read or
    // checked; with 0 plies the opening is the bare start position.
    while (int(opening.moves.size()) < plies &&
           game.nextMove(fromRank, fromFile, toRank, toFile, kind, promotion)) {
      // nextMove leaves the cursor just past the move it read, so its text is one token back.
      const std::string san(game.tokens[game.cursor - 1]);
      const std::optional<marrowdale::Move> move = position->parseSan(san);
      if (!move)
        throw ToolError(where + ": its move " +
                        std::to_string(opening.moves.size() + 1) + ", " + san +
                        ", is no legal move in " + position->fen());
      position->make(*move);
      opening.moves.push_back(*move);
    }
    // Length is judged first, so a game too short is never also counted as ended. With 8 plies
    // asked, a mate at ply 5 adds to tooShort.
    if (int(opening.moves.size()) < plies)
      ++file.tooShort;
    else if (endsTheGame(*position))
      ++file.ended;
    else
      file.openings.push_back(std::move(opening));
  }
}

void readEpdOpenings(const std::string& path, OpeningFile& file) {
  const std::string text = readGameFileText(path);
  size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    // A last line without a newline ends at the text's size; at then passes the size and the loop
    // stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    // Blank lines are skipped only after being counted, so line numbers in messages match the
    // file.
    if (row.find_first_not_of(" \t") == std::string::npos) continue;
    // The first four fields.
    std::string fen;
    size_t field = 0, from = 0;
    while (field < 4) {
      from = row.find_first_not_of(" \t", from);
      if (from == std::string::npos) break;
      const size_t to = std::min(row.find_first_of(" \t", from), row.size());
      if (!fen.empty()) fen += ' ';
      fen.append(row, from, to - from);
      from = to;
      ++field;
    }
    std::string why;
    // With fewer than four fields fromFen is not called, why stays empty, and the message gives no
    // reason.
    const std::optional<marrowdale::GamePosition> position =
        field == 4 ? marrowdale::GamePosition::fromFen(fen, &why)
                   : std::nullopt;
    if (!position) {
      std::string message =
          path + ": line " + std::to_string(line) + " is no EPD position";
      if (!why.empty()) message += ": " + why;
      throw ToolError(message);
    }
    if (endsTheGame(*position))
      ++file.ended;
    else
      file.openings.push_back(Opening{position->fen(), {}});
  }
}

}  // namespace

OpeningFile readOpenings(const std::string& path, int plies) {
  OpeningFile file;
  if (isEpdName(path))
    readEpdOpenings(path, file);
  else
    readPgnOpenings(path, plies, file);
  if (file.openings.empty())
    throw ToolError(
        path + " holds no opening" +
        (isEpdName(path) ? std::string()
                         : " of " + std::to_string(plies) + " plies") +
        (file.ended > 0 ? " that the rules do not end at once" : ""));
  return file;
}

// With 3 short games, 2 ended ones and 8 plies this gives "3 shorter than 8 plies, 2 already ended
// by the rules left out".
std::string leftOutText(const OpeningFile& file, int plies) {
  std::string text;
  if (file.tooShort > 0)
    text = std::to_string(file.tooShort) + " shorter than " +
           std::to_string(plies) + " plies";
  if (file.ended > 0)
    text += (text.empty() ? "" : ", ") + std::to_string(file.ended) +
            " already ended by the rules";
  return text.empty() ? text : text + " left out";
}
