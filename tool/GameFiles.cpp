// Reading PGN files for the tool: streamed through the game reader, plain
// or packed, and checked as they pass.
#include "tool/GameFiles.h"

#include <cstring>
#include <optional>
#include <streambuf>

#include "pgn/GameFile.h"
#include "tool/Tool.h"

namespace {

// The text of a file on its way to the game reader: the test for binary
// bytes looks at its first bytes as they pass, and a copy of the whole
// text is kept where one is asked for.
class CheckedText : public std::streambuf {
 public:
  CheckedText(std::streambuf& text, std::string* copy)
      : text(text), copy(copy) {}
  // Where the first NUL byte among the first bytes stands, if one does:
  // the text ends before it.
  std::optional<size_t> nulAt() const { return nul; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (nul) return traits_type::eof();
    const std::streamsize count = text.sgetn(chunk, sizeof chunk);
    if (count <= 0) return traits_type::eof();
    const size_t size = static_cast<size_t>(count);
    if (seen < binaryTestBytes) {
      const size_t tested = std::min(size, binaryTestBytes - seen);
      const void* found = std::memchr(chunk, '\0', tested);
      if (found != nullptr) {
        nul =
            seen + static_cast<size_t>(static_cast<const char*>(found) - chunk);
        return traits_type::eof();
      }
    }
    seen += size;
    if (copy != nullptr) copy->append(chunk, size);
    setg(chunk, chunk, chunk + size);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::streambuf& text;
  std::string* copy;
  std::optional<size_t> nul;
  size_t seen = 0;  // bytes of the text passed on
  char chunk[1 << 16];
};

}  // namespace

void loadPgnFile(const std::string& path, GameStore& store, PgnGames need,
                 std::string* text) {
  GameFile file;
  if (!file.open(path)) {
    switch (file.openFault()) {
      case GameFile::OpenFault::missing:
        throw ToolError(path + ": no such file");
      case GameFile::OpenFault::notRegular:
        throw ToolError(path + ": not a regular file");
      default:
        throw ToolError(path + ": cannot be read");
    }
  }
  if (text != nullptr) text->clear();
  CheckedText checked(file, text);
  GameStore games;
  games.keepText = store.keepText;
  games.loadText(checked);
  if (checked.nulAt())
    throw ToolError(path +
                    ": not a PGN file: binary data (a NUL byte at byte " +
                    std::to_string(*checked.nulAt()) + ")");
  if (!file.fault().empty()) throw ToolError(path + ": " + file.fault());
  if (games.size() == 0) throw ToolError(path + ": holds no games");
  bool anyResult = false;
  for (const GameRecord& game : games.games)
    anyResult = anyResult || game.hasResultMarker();
  if (need == PgnGames::withResult && !anyResult)
    throw ToolError(path +
                    ": not a PGN file: no game has a result (1-0, 0-1, "
                    "1/2-1/2 or *)");
  for (size_t i = 0; i < games.games.size(); ++i) {
    store.games.push_back(std::move(games.games[i]));
    store.gameOffsets.push_back(games.gameOffsets[i]);
  }
}
