// Reading PGN files for the tool.
#include "app/GameFiles.h"

#include <sstream>
#include <string_view>

#include "app/Tool.h"
#include "app/ToolFiles.h"

static bool hasResultMarker(const GameRecord& game) {
  for (const std::string_view token : game.tokens)
    if (token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*")
      return true;
  return false;
}

std::string loadPgnFile(const std::string& path, GameStore& store,
                        PgnGames need) {
  std::string bytes = readInputFile(path);
  const size_t nul =
      std::string_view(bytes).substr(0, binaryTestBytes).find('\0');
  if (nul != std::string_view::npos)
    throw ToolError(path +
                    ": not a PGN file: binary data (a NUL byte at byte " +
                    std::to_string(nul) + ")");
  GameStore games;
  std::istringstream input(bytes);
  games.loadStream(input);
  if (games.size() == 0) throw ToolError(path + ": holds no games");
  bool anyResult = false;
  for (const GameRecord& game : games.games)
    anyResult = anyResult || hasResultMarker(game);
  if (need == PgnGames::withResult && !anyResult)
    throw ToolError(path +
                    ": not a PGN file: no game has a result (1-0, 0-1, "
                    "1/2-1/2 or *)");
  for (size_t i = 0; i < games.games.size(); ++i) {
    store.games.push_back(std::move(games.games[i]));
    store.gameOffsets.push_back(games.gameOffsets[i]);
  }
  return bytes;
}
