// Reading PGN text into game records: one pass, one character at a time,
// with three kinds of read on the same input.
#include "pgn/GameStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "pgn/CheckedText.h"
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
        text.append(next, static_cast<size_t>(delimiterAt - next));
        next = delimiterAt + 1;
        return;
      }
      text.append(next, static_cast<size_t>(end - next));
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
      text.append(next, static_cast<size_t>(wordEnd - next));
      next = wordEnd;
      if (wordEnd != end) return;
    }
  }

  // The game being read: where it begins, its two texts (tag texts and
  // tokens, each one string end to end) and whether its text has grown
  // past what a game may hold (GameStore::longestGameText). Each chunk
  // drawn watches them (watchGame), so that nothing is checked character
  // by character.
  uint64_t gameStart = 0;
  std::array<std::string*, 2> gameTexts{};
  bool dropping = false;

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
  // Once a game's text has passed its bound, what was kept of it and what
  // comes of it after goes as each chunk is drawn: a game is read to its
  // end in the room of one game and a chunk. A string doubles its room as
  // it grows; one that has grown past a quarter of what a game's text can
  // take is given all of that at once instead (in a new string, since a
  // string asked for more room still doubles it), so that a game at its
  // bound holds its room once, not twice. A chunk adds less than the rest.
  void watchGame() {
    const size_t most = GameStore::longestGameText + chunk.size();
    if (chunkStart - gameStart > GameStore::longestGameText) dropping = true;
    for (std::string* text : gameTexts) {
      if (text == nullptr) continue;
      if (dropping) {
        text->clear();
      } else if (text->capacity() > most / 4 && text->capacity() < most) {
        std::string larger;
        larger.reserve(most);
        larger.append(*text);
        text->swap(larger);
      }
    }
  }

  // True while characters are left; meeting the end makes the input bad.
  bool available() {
    if (!good) return false;
    if (next == end) drawChunk();
    return good;
  }

  // The next chunk of the input, and a look at the game being read.
  void drawChunk() {
    const std::streamsize count =
        source->sgetn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunkStart += static_cast<uint64_t>(end - chunk.data());
    next = chunk.data();
    end = next + (count > 0 ? count : 0);
    good = count > 0;
    watchGame();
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

  // Takes the next tag text or token into `list`, formed by form(text) as
  // the input gives it, while the game stays within what a game may hold;
  // false for a text that is dropped. A game that holds more tags and
  // tokens than that drops every one after them (what they add to the
  // text goes once the game's text passes its bound in bytes).
  template <typename Form>
  bool take(PgnInput& input, TextList& list, Form&& form) {
    form(list.openText());
    if (!input.dropping && ++texts <= GameStore::mostGameTexts) {
      list.closeText();
      return true;
    }
    input.dropping = true;
    return false;
  }

  // Why a game that spans `bytes` of the input is refused, by the bound
  // it passed first (no text is counted once its text is dropped); empty
  // when it is not.
  std::string refusal(uint64_t bytes) const {
    if (texts > GameStore::mostGameTexts)
      return "more than " + std::to_string(GameStore::mostGameTexts) +
             " tags and tokens";
    if (bytes > GameStore::longestGameText)
      return "more than " + std::to_string(GameStore::longestGameText) +
             " bytes of text";
    return "";
  }

  // A new game: empty lists.
  void clear() {
    tagTexts.clear();
    tokens.clear();
    texts = 0;
  }

  size_t texts = 0;  // tag texts and tokens taken, or tried
};

// Reads the tag section of game, leaving ch at the first character after
// it. A later FEN tag of the game overrides the verdict on an earlier one.
static bool readTags(PgnInput& input, char& ch, GameRecord& game,
                     GameText& scratch) {
  bool fenAccepted = false;
  TextList& tagTexts = scratch.tagTexts;
  while (ch == '[' && input.good) {
    const bool taken = scratch.take(
        input, tagTexts, [&](std::string& text) { input.readRaw(']', text); });
    if (taken) {
      const std::string_view text = tagTexts.back();
      if (GameRecord::isFenTag(text))
        fenAccepted = game.parseFen(std::string(text));
    }
    input.readChar(ch);
  }
  return fenAccepted;
}

// Reads movetext tokens until a token would begin with "[" (the next
// game's first tag) or the input ends.
static void readMovetext(PgnInput& input, char& ch, GameText& scratch) {
  while (ch != '[' && input.good) {
    scratch.take(input, scratch.tokens,
                 [&](std::string& text) { formToken(input, ch, text); });
    input.readChar(ch);
  }
}

bool GameStore::load(std::string fileName) {
  fault.clear();
  refused.clear();
  // A name with a NUL byte names no file: the system would see only the
  // part before it, and that may be another file.
  if (fileName.find('\0') != std::string::npos) {
    fault = openFaultText(GameFile::OpenFault::missing);
    return false;
  }
  // Only regular files: a directory or device holds no games.
  GameFile file;
  if (!file.open(fileName)) {
    fault = openFaultText(file.openFault());
    return false;
  }
  const size_t before = games.size();
  std::optional<CheckedText> checked;
  if (textOnly) checked.emplace(file);
  loadText(checked ? static_cast<std::streambuf&>(*checked) : file);
  fault = checked && checked->nulAt() ? checked->binaryFault() : file.fault();
  if (fault.empty()) return true;
  games.erase(games.begin() + static_cast<std::ptrdiff_t>(before), games.end());
  gameOffsets.erase(gameOffsets.begin() + static_cast<std::ptrdiff_t>(before),
                    gameOffsets.end());
  refused.clear();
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
  reader.gameTexts = {&scratch.tagTexts.openText(), &scratch.tokens.openText()};
  char ch = 0;
  reader.skipByteOrderMark();
  reader.readChar(ch);
  while (reader.good) {
    // New game, beginning at the character just read
    games.emplace_back();
    const uint64_t offset = reader.position() - 1;
    gameOffsets.push_back(offset);
    GameRecord& game = games.back();
    scratch.clear();
    reader.gameStart = offset;
    reader.dropping = false;

    // Tag section, then the start position
    if (!readTags(reader, ch, game, scratch)) game.parseFen(standardStartTag);

    // Movetext, up to the next game's first tag
    readMovetext(reader, ch, scratch);
    const uint64_t gameEnd = reader.position() - (reader.good ? 1 : 0);
    const std::string refusal = scratch.refusal(gameEnd - offset);
    if (!refusal.empty()) {
      // Left out, and the room its text took given back.
      refused.push_back(RefusedGame{offset, refusal});
      games.pop_back();
      gameOffsets.pop_back();
      scratch = GameText();
    } else if (keepText) {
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
