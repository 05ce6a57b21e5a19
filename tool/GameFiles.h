// PGN files as the tool reads them: whole, through the project's own game
// reader, and only when they hold games.
#pragma once

#include <cstddef>
#include <string>

#include "pgn/CheckedText.h"
#include "pgn/GameStore.h"

// The games a file must hold to be taken.
enum class PgnGames {
  withResult,  // at least one game with a result marker
  any,         // at least one game, finished or not
};

// Reads the file, plain or packed by gzip, xz or zstd (told by its first
// bytes), and appends its games to the store, whose keepText the reading
// follows; with `text`, the file's whole text (unpacked) is kept there too.
// The text is streamed: only `text` holds it whole. Throws ToolError naming
// the file when it cannot be read to its end (a packed file that is damaged
// or cut short included; the store then takes none of its games), holds no
// game, or is no PGN file: it is binary (a NUL byte among its first bytes,
// which text never has and the headers of binary files, weight files among
// them, nearly always have), or, where `need` asks for one, none of its
// games has a result marker (1-0, 0-1, 1/2-1/2 or *), which every game a
// program or a person records has, and the bytes of a file of another kind
// have as a token by chance only. A game larger than a game may be
// (GameStore::longestGameText and the rest) is left out with a warning on
// standard error, and the games after it are read.
void loadPgnFile(const std::string& path, GameStore& store,
                 PgnGames need = PgnGames::withResult,
                 std::string* text = nullptr);

// The whole text of a file of games in another form (EPD), plain or packed
// as above, unpacked. Throws ToolError naming the file when it cannot be
// read to its end.
std::string readGameFileText(const std::string& path);
