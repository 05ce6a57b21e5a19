// The checks run on every fuzz input: the game reader over raw bytes (and,
// for bytes that begin as a packed file does, over a file of them), and
// the replay of the games (or of raw token streams) on the one board, with
// the board's structure verified after every step.
#include "fuzz/FuzzTargets.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/Piece.h"
#include "board/PositionHash.h"
#include "pgn/GameFile.h"
#include "pgn/GameRecord.h"
#include "pgn/GameStore.h"

// ---------------------------------------------------------------------------
// Start positions

// The token-stream mode starts from one of these: the standard start, and
// positions rich in castling, en-passant and promotion chances, crowded
// queens (long move lists) and kings off their usual squares.
static const char* const replayStartFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/pppq1ppp/2n1bn2/2bpp3/2BPP3/2N1BN2/PPPQ1PPP/R3K2R w KQkq - 0 1",
    "4k3/1P1p4/8/4P3/2p5/8/3P2p1/R3K2R w KQ - 0 1",
    "6rk/6pp/8/8/8/QQQQQ3/QQQQQ3/QQQQQK2 w - - 0 1",
    "k7/2PPPPPP/8/8/8/8/pppppp2/7K w - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "4k3/pppppppp/8/1P1P1P1P/p1p1p1p1/8/PPPPPPPP/4K3 w - - 0 1",
    "8/8/8/8/r3k2r/8/8/R3K2R b - - 0 1",
};

int32_t replayStartPositionCount() {
  return static_cast<int32_t>(std::size(replayStartFens));
}

// True when set-up can hold the lists: one king a colour, at most sixteen
// pieces a colour, distinct squares on the board.
static bool isSoundStart(const StartSquares& lists) {
  std::array<bool, 64> taken{};
  for (int32_t colour = 0; colour < 2; ++colour) {
    size_t pieces = 0;
    for (int32_t kind = 0; kind < 6; ++kind) {
      const std::span<const int8_t> list = lists[6 * colour + kind];
      pieces += list.size();
      for (const int32_t square : list) {
        if (square < 0 || square > 63 || taken[square]) return false;
        taken[square] = true;
      }
    }
    if (pieces > 16 || lists[6 * colour + 5].size() != 1) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The replay board

// What must come back exactly when a move is refused or unmade.
struct BoardSnapshot {
  std::array<Piece*, 65> squares;
  std::array<int32_t, 64> movedCounts;  // of the piece on each square
  std::array<PieceKind, 64> kinds;
  std::array<std::array<Piece*, 16>, 2> lists;  // from each king, in order
  std::array<int32_t, 2> listLengths;
  std::array<uint8_t, 2> castled;
  uint8_t sideToMove;
  int32_t enPassantSquare;
  int32_t historyCount;
  uint32_t checkKey;
  uint32_t indexKey;
  int32_t tableIndex;
};

static bool operator==(const BoardSnapshot& a, const BoardSnapshot& b) {
  return a.squares == b.squares && a.movedCounts == b.movedCounts &&
         a.kinds == b.kinds && a.lists == b.lists &&
         a.listLengths == b.listLengths && a.castled == b.castled &&
         a.sideToMove == b.sideToMove &&
         a.enPassantSquare == b.enPassantSquare &&
         a.historyCount == b.historyCount && a.checkKey == b.checkKey &&
         a.indexKey == b.indexKey && a.tableIndex == b.tableIndex;
}

class ReplayBoard : public Board {
 public:
  // Places the game's start position and plays its moves until the
  // decoder or the board stops, then takes every move back. Returns the
  // number of moves made.
  int32_t replay(GameRecord& game, bool startMustBeLegal);

 private:
  // Aborts unless lists, squares, side, en passant and keys agree.
  void checkBoard() const;
  // Aborts unless the colour's list is well formed.
  void checkList(int32_t colour) const;
  // The check key the placement would have if it were built from zero.
  uint32_t placementCheckKey() const;
  // What a refused or unmade move must leave exactly as it was.
  BoardSnapshot snapshot() const;

  // checkKey ^ placementCheckKey() of the set-up; every move keeps it.
  uint32_t keyOffset = 0;
  std::vector<BoardSnapshot> beforeMove;
  std::array<uint8_t, sizeof(PositionHash::repetitionCounts)> startCounts{};
};

// The board that every replay uses, built once with an empty piece table
// (as the learner leaves it before its first set-up).
static ReplayBoard& replayBoard() {
  static ReplayBoard* const board = [] {
    ReplayBoard* created = new ReplayBoard();
    for (Piece*& piece : Board::pieceById) piece = nullptr;
    return created;
  }();
  return *board;
}

// Each colour's list runs from its king through at most fifteen other
// pieces of that colour, doubly linked, each on its square, back to the
// king.
void ReplayBoard::checkList(int32_t colour) const {
  Piece* const king = kingOf[colour];
  require(king != nullptr && king->kind == KingKind, "list head is a king");
  const Piece* piece = king;
  int32_t length = 0;
  do {
    require(++length <= 16, "at most 16 pieces a colour");
    require(piece->colour == colour, "listed piece has its list's colour");
    require(piece->kind >= PawnKind && piece->kind <= KingKind,
            "listed piece has a real kind");
    require(piece->square >= 0 && piece->square < 64,
            "listed piece stands on the board");
    require(squares[piece->square] == piece, "squares[] holds listed piece");
    require(piece->id >= 0 && piece->id < 32 && pieceById[piece->id] == piece,
            "pieceById holds listed piece");
    require(piece->next->prev == piece, "list links agree");
    require(
        piece->kind != PawnKind || (piece->square >= 8 && piece->square < 56),
        "no pawn on the first or last rank");
    piece = piece->next;
  } while (piece->kind != KingKind);
  require(piece == king, "walk returns to its own king");
}

void ReplayBoard::checkBoard() const {
  // The empty marker
  Piece* const empty = squares[NoSquare];
  require(
      empty != nullptr && empty->kind == EmptyKind && pieceById[32] == empty,
      "squares[64] is the empty marker");

  // Lists
  checkList(White);
  checkList(Black);

  // Every occupied square is a listed piece standing there
  int32_t occupied = 0;
  for (int32_t square = 0; square < 64; ++square) {
    const Piece* piece = squares[square];
    require(piece != nullptr, "no square entry is none");
    if (piece == empty) continue;
    ++occupied;
    require(piece->square == square, "occupant knows its square");
  }
  int32_t listed = 0;
  for (int32_t colour = 0; colour < 2; ++colour) {
    const Piece* piece = kingOf[colour];
    do {
      ++listed;
      piece = piece->next;
    } while (piece->kind != KingKind);
  }
  require(occupied == listed, "occupied squares are the listed pieces");

  // Side, en passant, keys
  require(sideToMove == White || sideToMove == Black, "side to move");
  require(enPassantSquare == NoSquare ||
              (enPassantSquare >= 16 && enPassantSquare < 24) ||
              (enPassantSquare >= 40 && enPassantSquare < 48),
          "en-passant square on rank 3 or 6");
  require((positionHash->checkKey() ^ placementCheckKey()) == keyOffset,
          "check key follows the placement");
  require(
      positionHash->tableIndex() ==
          static_cast<int32_t>(positionHash->indexKey() &
                               static_cast<uint32_t>(positionHash->tableMask)),
      "table index follows the index key");
}

uint32_t ReplayBoard::placementCheckKey() const {
  uint32_t key = 0;
  for (int32_t square = 0; square < 64; ++square) {
    key ^= positionHash->checkKeyTable[square][squares[square]->keyCode];
  }
  return key;
}

BoardSnapshot ReplayBoard::snapshot() const {
  BoardSnapshot taken{};
  for (int32_t square = 0; square < 65; ++square) {
    taken.squares[square] = squares[square];
  }
  for (int32_t square = 0; square < 64; ++square) {
    taken.movedCounts[square] =
        squares[square]->kind == EmptyKind ? 0 : squares[square]->movedCount;
    taken.kinds[square] = squares[square]->kind;
  }
  for (int32_t colour = 0; colour < 2; ++colour) {
    Piece* piece = kingOf[colour];
    int32_t length = 0;
    do {
      taken.lists[colour][length++] = piece;
      piece = piece->next;
    } while (piece->kind != KingKind && length < 16);
    taken.listLengths[colour] = length;
    taken.castled[colour] = static_cast<King*>(kingOf[colour])->castled;
  }
  taken.sideToMove = sideToMove;
  taken.enPassantSquare = enPassantSquare;
  taken.historyCount = history->count;
  taken.checkKey = positionHash->checkKey();
  taken.indexKey = positionHash->indexKey();
  taken.tableIndex = positionHash->tableIndex();
  return taken;
}

int32_t ReplayBoard::replay(GameRecord& game, bool startMustBeLegal) {
  // Set-up
  require(isSoundStart(game.startSquares), "reader gives a sound start");
  setUp(game.startSquares, game.sideToMove);
  require(history->count == 0, "set-up leaves no history");
  keyOffset = positionHash->checkKey() ^ placementCheckKey();
  checkBoard();
  if (startMustBeLegal) {
    require(!isAttacked(kingOf[sideToMove == White ? Black : White]),
            "fixed start position is legal");
  }
  std::memcpy(startCounts.data(), positionHash->repetitionCounts,
              startCounts.size());
  beforeMove.clear();

  // Forward: each move is kept or leaves the board exactly as it was
  int32_t fromRank = 8, fromFile = 8, toRank = 8, toFile = 8;
  int32_t pieceKind = 0, promotion = 6;
  while (
      game.nextMove(fromRank, fromFile, toRank, toFile, pieceKind, promotion)) {
    beforeMove.push_back(snapshot());
    if (!tryMove(fromRank, fromFile, toRank, toFile, pieceKind, promotion)) {
      require(snapshot() == beforeMove.back(), "refused move changes nothing");
      beforeMove.pop_back();
      break;
    }
    require(history->count == static_cast<int32_t>(beforeMove.size()),
            "history counts the moves made");
    require(sideToMove != beforeMove.back().sideToMove, "the side changes");
    checkBoard();
  }
  const int32_t made = history->count;

  // Backward: every unmade move restores the position before it
  while (history->count > 0) {
    unmakeMove();
    require(snapshot() == beforeMove.back(), "unmaking restores the position");
    beforeMove.pop_back();
    checkBoard();
  }
  require(std::memcmp(startCounts.data(), positionHash->repetitionCounts,
                      startCounts.size()) == 0,
          "unmaking restores the repetition counts");
  return made;
}

// ---------------------------------------------------------------------------
// Entry points

static GameStore loadBytes(const uint8_t* data, size_t size) {
  GameStore store;
  std::istringstream input(
      std::string(reinterpret_cast<const char*>(data), size));
  store.loadStream(input);
  return store;
}

// The moves nextMove gives a game, up to its first false.
static std::vector<std::array<int32_t, 6>> movesOf(GameRecord& game) {
  std::vector<std::array<int32_t, 6>> moves;
  std::array<int32_t, 6> m;
  game.cursor = 0;
  while (game.nextMove(m[0], m[1], m[2], m[3], m[4], m[5])) moves.push_back(m);
  return moves;
}

// Bytes that begin as a packed file does, read from a file: either every
// byte unpacks, or the file is refused with a reason and adds no game.
static void checkPackedFile(const uint8_t* data, size_t size) {
  const std::string path =
      "/tmp/marrowdale-load-fuzz-" + std::to_string(getpid()) + ".pgn";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));
  GameStore store;
  const bool loaded = store.load(path);
  std::remove(path.c_str());
  require(loaded == store.loadFault().empty(),
          "a packed file loads exactly when nothing is wrong with it");
  require(loaded || store.size() == 0, "a refused file adds no game");
  for (int32_t index = 0; GameRecord* game = store.gameAt(index); ++index)
    require(isSoundStart(game->startSquares), "reader gives a sound start");
}

int32_t runLoadTarget(const uint8_t* data, size_t size) {
  if (packingOf(reinterpret_cast<const char*>(data), size) != Packing::plain)
    checkPackedFile(data, size);
  GameStore store = loadBytes(data, size);
  // A store that keeps only the moves replays exactly as the text does.
  {
    GameStore movesOnly;
    movesOnly.keepText = false;
    std::istringstream input(
        std::string(reinterpret_cast<const char*>(data), size));
    movesOnly.loadStream(input);
    require(movesOnly.size() == store.size(),
            "a moves-only store holds every game");
    for (int32_t index = 0; index < store.size(); ++index) {
      GameRecord& text = store.games[static_cast<size_t>(index)];
      GameRecord& moves = movesOnly.games[static_cast<size_t>(index)];
      require(moves.gameResult() == text.gameResult() &&
                  moves.hasResultMarker() == text.hasResultMarker(),
              "a moves-only game has its text's result");
      require(movesOf(moves) == movesOf(text),
              "a moves-only game gives its text's moves");
    }
  }
  int32_t decoded = 0;
  for (int32_t index = 0; GameRecord* game = store.gameAt(index); ++index) {
    // Result and start position
    const int32_t result = game->gameResult();
    require(result >= -1 && result <= 2, "result code in range");
    require(isSoundStart(game->startSquares), "reader gives a sound start");
    require(game->cursor == 0, "gameAt rewinds the cursor");

    // Decoding goes on past malformed tokens to the end; every call moves
    // the cursor on, so the calls end
    const int32_t tokenCount = static_cast<int32_t>(game->tokens.size());
    int32_t fromRank, fromFile, toRank, toFile, pieceKind, promotion;
    while (game->cursor < tokenCount) {
      const int32_t before = game->cursor;
      const bool found = game->nextMove(fromRank, fromFile, toRank, toFile,
                                        pieceKind, promotion);
      require(game->cursor > before && game->cursor <= tokenCount,
              "each call moves the cursor on within the tokens");
      if (!found) continue;
      require(fromRank >= 0 && fromRank <= 8 && fromFile >= 0 &&
                  fromFile <= 8 && toRank >= 0 && toRank <= 8,
              "origin and rank in 0..8");
      require(toFile >= 0 && toFile <= 7, "destination file in 0..7");
      require(pieceKind >= PawnKind && pieceKind <= KingKind,
              "piece kind in 0..5");
      require((promotion >= 1 && promotion <= 4) || promotion == 6,
              "promotion 1..4 or 6");
      ++decoded;
    }
    require(!game->nextMove(fromRank, fromFile, toRank, toFile, pieceKind,
                            promotion) &&
                game->cursor == tokenCount,
            "no move after the last token");
  }
  return decoded;
}

static bool isBlank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The bytes after the selector, cut at whitespace, as one game's movetext
// on a fixed start position.
static int32_t replayTokenStream(const uint8_t* data, size_t size) {
  GameRecord game;
  const char* const fen = replayStartFens[data[0] % std::size(replayStartFens)];
  require(game.parseFen(std::string("FEN \"") + fen + "\""),
          "fixed start position is accepted");
  std::string token;
  for (size_t at = 1; at <= size; ++at) {
    if (at < size && !isBlank(data[at])) {
      token.push_back(static_cast<char>(data[at]));
    } else if (!token.empty()) {
      game.tokens.push_back(token);
      token.clear();
    }
  }
  return replayBoard().replay(game, true);
}

int32_t runReplayTarget(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < replayStartPositionCount()) {
    return replayTokenStream(data, size);
  }
  GameStore store = loadBytes(data, size);
  int32_t made = 0;
  for (int32_t index = 0; GameRecord* game = store.gameAt(index); ++index) {
    game->gameResult();
    made += replayBoard().replay(*game, false);
  }
  return made;
}
