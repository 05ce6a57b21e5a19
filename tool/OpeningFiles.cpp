// The openings of a match read from a file (OpeningFiles.h).
#include "tool/OpeningFiles.h"

#include <algorithm>
#include <cctype>

#include "pgn/GameStore.h"
#include "tool/GameFiles.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"

namespace {

bool isEpdName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".epd";
}

std::vector<Opening> pgnOpenings(const std::string& path, int plies) {
  GameStore games;
  loadPgnFile(path, games, PgnGames::any);
  std::vector<Opening> openings;
  for (int32_t index = 0; index < games.size(); ++index) {
    GameRecord& game = *games.gameAt(index);
    Opening opening;
    opening.fen = game.fenTagValue();
    std::optional<marrowdale::GamePosition> position =
        opening.fen.empty() ? marrowdale::GamePosition::start()
                            : marrowdale::GamePosition::fromFen(opening.fen);
    if (!position) continue;
    // The game reader tells which tokens are moves; the position reads
    // them by the rules of chess.
    int32_t fromRank, fromFile, toRank, toFile, kind, promotion;
    while (int(opening.moves.size()) < plies &&
           game.nextMove(fromRank, fromFile, toRank, toFile, kind, promotion)) {
      const std::optional<marrowdale::Move> move =
          position->parseSan(game.tokens[game.cursor - 1]);
      if (!move) break;
      position->make(*move);
      opening.moves.push_back(*move);
    }
    if (int(opening.moves.size()) == plies)
      openings.push_back(std::move(opening));
  }
  return openings;
}

std::vector<Opening> epdOpenings(const std::string& path) {
  const std::string text = readInputFile(path);
  std::vector<Opening> openings;
  size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.pop_back();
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
    const std::optional<marrowdale::GamePosition> position =
        field == 4 ? marrowdale::GamePosition::fromFen(fen, &why)
                   : std::nullopt;
    if (!position) {
      std::string message =
          path + ": line " + std::to_string(line) + " is no EPD position";
      if (!why.empty()) message += ": " + why;
      throw ToolError(message);
    }
    openings.push_back(Opening{position->fen(), {}});
  }
  return openings;
}

}  // namespace

std::vector<Opening> readOpenings(const std::string& path, int plies) {
  std::vector<Opening> openings =
      isEpdName(path) ? epdOpenings(path) : pgnOpenings(path, plies);
  if (openings.empty())
    throw ToolError(path + " holds no opening" +
                    (isEpdName(path)
                         ? std::string()
                         : " of " + std::to_string(plies) + " plies"));
  return openings;
}
