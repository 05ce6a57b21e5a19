// Reading PGN files for the tool: streamed through the game reader, plain
// or packed, and checked as they pass.
#include "tool/GameFiles.h"

#include <iostream>

#include "pgn/CheckedText.h"
#include "pgn/GameFile.h"
#include "tool/Tool.h"

namespace {

void open(GameFile& file, const std::string& path) {
  // Turns a failed open into a ToolError naming the path, for both readers below.
  if (!file.open(path))
    throw ToolError(path + ": " + openFaultText(file.openFault()));
}

}  // namespace

std::string readGameFileText(const std::string& path) {
  GameFile file;
  open(file, path);
  std::string text;
  char chunk[1 << 16];
  // Reads 64 KiB at a time until a read gives nothing.
  for (std::streamsize count; (count = file.sgetn(chunk, sizeof chunk)) > 0;)
    text.append(chunk, size_t(count));
  // The loop ends in the same way at a fault as at the end of the file, so only this check tells a
  // damaged file from a whole one.
  if (!file.fault().empty()) throw ToolError(path + ": " + file.fault());
  return text;
}

void loadPgnFile(const std::string& path, GameStore& store, PgnGames need,
                 std::string* text) {
  GameFile file;
  open(file, path);
  if (text != nullptr) text->clear();
  CheckedText checked(file, text);
  // Games gather here first, so a file refused by one of the checks below leaves the caller's
  // store as it was.
  GameStore games;
  // Set before loadText, so that the reading follows the caller's choice.
  games.keepText = store.keepText;
  games.loadText(checked);
  if (checked.nulAt()) throw ToolError(path + ": " + checked.binaryFault());
  if (!file.fault().empty()) throw ToolError(path + ": " + file.fault());
  // A game larger than a game may be is left out, and the rest is read.
  for (const RefusedGame& refused : games.refusedGames())
    std::cerr << "marrowdale: warning: " << path << ": the game at byte "
              << refused.offset << " is left out: it holds " << refused.reason
              << '\n';
  if (games.size() == 0) throw ToolError(path + ": holds no games");
  bool anyResult = false;
  // One game with a marker is enough; the others may lack it.
  for (const GameRecord& game : games.games)
    anyResult = anyResult || game.hasResultMarker();
  if (need == PgnGames::withResult && !anyResult)
    throw ToolError(path +
                    ": not a PGN file: no game has a result (1-0, 0-1, "
                    "1/2-1/2 or *)");
  // Games and offsets are parallel lists and must grow together. The offsets are copied unchanged,
  // so they count from the start of this file even when the store already holds others.
  for (size_t i = 0; i < games.games.size(); ++i) {
    store.games.push_back(std::move(games.games[i]));
    store.gameOffsets.push_back(games.gameOffsets[i]);
  }
}
