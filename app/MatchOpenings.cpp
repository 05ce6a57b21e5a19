// The openings of a match (MatchOpenings.h).
#include "app/MatchOpenings.h"

#include <algorithm>
#include <cctype>

#include "app/GameFiles.h"
#include "app/Tool.h"
#include "app/ToolFiles.h"
#include "pgn/GameStore.h"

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

uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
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

Opening randomOpening(uint64_t pair, int plies) {
  uint64_t state = 0x6f70656e696e6773u ^ pair;  // "openings"
  marrowdale::GamePosition position = marrowdale::GamePosition::start();
  Opening opening;
  while (int(opening.moves.size()) < plies) {
    marrowdale::MoveList legal, quiet;
    position.legalMoves(legal);
    for (const marrowdale::Move move : legal) {
      if (position.isCapture(move) || move.isPromotion()) continue;
      position.make(move);
      const bool check = position.inCheck();
      position.unmake();
      if (!check) quiet.add(move);
    }
    if (quiet.empty()) break;
    const marrowdale::Move move =
        quiet[int(splitmix(state) % uint64_t(quiet.size()))];
    position.make(move);
    opening.moves.push_back(move);
  }
  return opening;
}
