// Reading PGN text into game records: one pass, one character at a time,
// with three kinds of read on the same input.
#include "pgn/GameStore.h"

#include <cstring>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "pgn/GameFile.h"

const char* const standardStartTag =
    "FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"";

// The three reads of the game reader over one stream buffer. The input
// stays good until a read meets the end of the input; every read after
// that fails as well. Text is drawn from the stream a chunk at a time and
// then taken character by character, so that raw text and words can be
// appended in runs rather than one character per call.
struct PgnInput {
  explicit PgnInput(std::streambuf* input)
      : source(input), chunk(1 << 16, '\0') {}

  // The current character: whitespace skipped, then one character taken.
  bool readChar(char& ch) {
    if (!skipWhitespace()) return false;
    ch = *next++;
    return true;
  }

  // Every character up to the delimiter, which is consumed but not kept.
  // When the input ends first, the text is what was there.
  void readRaw(char delimiter, std::string& text) {
    while (available()) {
      const void* hit =
          std::memchr(next, delimiter, static_cast<size_t>(end - next));
      if (hit != nullptr) {
        const char* delimiterAt = static_cast<const char*>(hit);
        text.append(next, delimiterAt);
        next = delimiterAt + 1;
        return;
      }
      text.append(next, end);
      next = end;
    }
  }

  // Whitespace skipped, then characters up to (not including) the next
  // whitespace character or the end of the input; nothing when none is left.
  void readWord(std::string& text) {
    if (!skipWhitespace()) return;
    while (available()) {
      const char* wordEnd = next;
      while (wordEnd != end && !isWhitespace(*wordEnd)) ++wordEnd;
      text.append(next, wordEnd);
      next = wordEnd;
      if (wordEnd != end) return;
    }
  }

  // Space, tab, line feed, vertical tab, form feed and carriage return.
  static bool isWhitespace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
  }

  // Passes over a UTF-8 byte-order mark at the very start of the input,
  // which editors and exporters put before the first tag: read as text, it
  // would become a game of its own that swallows that tag.
  void skipByteOrderMark() {
    static constexpr char mark[] = "\xEF\xBB\xBF";
    if (available() && end - next >= 3 && std::memcmp(next, mark, 3) == 0)
      next += 3;
  }

  // Characters taken from the input so far.
  uint64_t position() const {
    return chunkStart + static_cast<uint64_t>(next - chunk.data());
  }

  bool good = true;

 private:
  // True while characters are left; meeting the end makes the input bad.
  bool available() {
    if (!good) return false;
    if (next == end) {
      const std::streamsize count = source->sgetn(
          chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunkStart += static_cast<uint64_t>(end - chunk.data());
      next = chunk.data();
      end = next + (count > 0 ? count : 0);
      good = count > 0;
    }
    return good;
  }

  bool skipWhitespace() {
    while (available()) {
      while (next != end && isWhitespace(*next)) ++next;
      if (next != end) return true;
    }
    return false;
  }

  std::streambuf* source;
  std::string chunk;
  uint64_t chunkStart = 0;  // characters taken before the current chunk
  const char* next = chunk.data();
  const char* end = chunk.data();
};

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends to token the movetext token that begins with ch.
static void formToken(PgnInput& input, char ch, std::string& token) {
  token.push_back(ch);
  switch (ch) {
    case '(':
      input.readRaw(')', token);
      token.push_back(')');
      return;
    case '{':
      input.readRaw('}', token);
      token.push_back('}');
      return;
    case '<':
      input.readRaw('>', token);
      token.push_back('>');
      return;
    case '*':
      return;
    default:
      break;
  }
  if (!isDigit(ch)) {
    input.readWord(token);
    return;
  }
  // A move number, a result or a number glued to what follows it.
  char next = 0;
  if (!input.readChar(next)) return;
  token.push_back(next);
  if (isDigit(next)) {
    // The dot that ends a move number is consumed, not kept: '12.' -> '12'.
    input.readRaw('.', token);
  } else if (next != '.') {
    input.readWord(token);
  }
}

// The lists of the game being read. They keep their room from game to
// game; a record that keeps its text receives an exact-size copy, since it
// stays in memory as long as the store, and one that keeps its moves only
// decodes them from the lists.
struct GameText {
  TextList tagTexts;
  TextList tokens;
};

// Reads the tag section of game, leaving ch at the first character after
// it. A later FEN tag of the game overrides the verdict on an earlier one.
static bool readTags(PgnInput& input, char& ch, GameRecord& game,
                     TextList& tagTexts) {
  bool fenAccepted = false;
  while (ch == '[' && input.good) {
    input.readRaw(']', tagTexts.openText());
    tagTexts.closeText();
    const std::string_view text = tagTexts.back();
    if (GameRecord::isFenTag(text))
      fenAccepted = game.parseFen(std::string(text));
    input.readChar(ch);
  }
  return fenAccepted;
}

// Reads movetext tokens until a token would begin with "[" (the next
// game's first tag) or the input ends.
static void readMovetext(PgnInput& input, char& ch, TextList& tokens) {
  while (ch != '[' && input.good) {
    formToken(input, ch, tokens.openText());
    tokens.closeText();
    input.readChar(ch);
  }
}

bool GameStore::load(std::string fileName) {
  fault.clear();
  // A name with a NUL byte names no file: the system would see only the
  // part before it, and that may be another file.
  if (fileName.find('\0') != std::string::npos) return false;
  // Only regular files: a directory or device holds no games.
  GameFile file;
  if (!file.open(fileName)) return false;
  const size_t before = games.size();
  loadText(file);
  if (file.fault().empty()) return true;
  games.erase(games.begin() + static_cast<std::ptrdiff_t>(before), games.end());
  gameOffsets.erase(gameOffsets.begin() + static_cast<std::ptrdiff_t>(before),
                    gameOffsets.end());
  fault = file.fault();
  return false;
}

void GameStore::loadStream(std::istream& input) {
  if (!input.good() || input.rdbuf() == nullptr) return;
  loadText(*input.rdbuf());
  input.setstate(std::ios::eofbit);
}

void GameStore::loadText(std::streambuf& input) {
  PgnInput reader(&input);
  GameText scratch;
  char ch = 0;
  reader.skipByteOrderMark();
  reader.readChar(ch);
  while (reader.good) {
    // New game, beginning at the character just read
    games.emplace_back();
    gameOffsets.push_back(reader.position() - 1);
    GameRecord& game = games.back();

    // Tag section, then the start position
    scratch.tagTexts.clear();
    if (!readTags(reader, ch, game, scratch.tagTexts))
      game.parseFen(standardStartTag);

    // Movetext, up to the next game's first tag
    scratch.tokens.clear();
    readMovetext(reader, ch, scratch.tokens);
    if (keepText) {
      game.tagTexts = TextList(scratch.tagTexts);
      game.tokens = TextList(scratch.tokens);
    } else {
      // The game decodes its moves from the tokens and lets them go.
      std::swap(game.tokens, scratch.tokens);
      game.keepMovesOnly();
    }
  }
}

size_t GameStore::heapBytes() const {
  size_t bytes = games.capacity() * sizeof(GameRecord) +
                 gameOffsets.capacity() * sizeof(uint64_t);
  for (const GameRecord& game : games) bytes += game.heapBytes();
  return bytes;
}

GameRecord* GameStore::gameAt(int32_t index) {
  if (index < 0 || index >= size()) return nullptr;
  GameRecord& game = games[static_cast<size_t>(index)];
  game.cursor = 0;
  return &game;
}

// The result code of the last result marker among the tokens, or
// `none` when they hold no marker.
static int32_t lastMarkerOf(const TextList& tokens, int32_t none) {
  for (size_t i = tokens.size(); i-- > 0;) {
    const std::string_view token = tokens[i];
    if (token == "1-0") return WhiteWon;
    if (token == "0-1") return BlackWon;
    if (token == "1/2-1/2") return Drawn;
    if (token == "*") return Undecided;
  }
  return none;
}

int32_t GameRecord::gameResult() const {
  const int32_t marker =
      decodedOnly ? lastMarker : lastMarkerOf(tokens, noMarker);
  return marker == noMarker ? Undecided : marker;
}

bool GameRecord::hasResultMarker() const {
  return (decodedOnly ? lastMarker : lastMarkerOf(tokens, noMarker)) !=
         noMarker;
}

void GameRecord::keepMovesOnly() {
  if (decodedOnly) return;
  lastMarker = static_cast<int8_t>(lastMarkerOf(tokens, noMarker));
  std::vector<uint8_t> bytes;
  cursor = 0;
  int32_t fromRank, fromFile, toRank, toFile, pieceKind, promotion;
  // Every value is at most 8: a rank or file, 8 for one not given, a kind,
  // or a promotion (6 for none).
  while (nextMove(fromRank, fromFile, toRank, toFile, pieceKind, promotion)) {
    bytes.push_back(static_cast<uint8_t>(fromRank | fromFile << 4));
    bytes.push_back(static_cast<uint8_t>(toRank | toFile << 4));
    bytes.push_back(static_cast<uint8_t>(pieceKind | promotion << 4));
  }
  moveBytes.assign(bytes.begin(), bytes.end());
  // Swapped out, so that their memory goes with the empty lists (a move
  // from an empty list would leave it with them).
  TextList noTags, noTokens;
  std::swap(tagTexts, noTags);
  std::swap(tokens, noTokens);
  cursor = 0;
  decodedOnly = true;
}
