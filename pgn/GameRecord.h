// One game read from a PGN file: its tag texts, its movetext tokens and
// its start position. Moves stay text until nextMove decodes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/StartSquares.h"
#include "pgn/TextList.h"

// Result codes of gameResult.
constexpr int32_t WhiteWon = 1;
constexpr int32_t BlackWon = -1;
constexpr int32_t Drawn = 0;
constexpr int32_t Undecided = 2;

class GameRecord {
 public:
  // Reads a whole tag text ('FEN "..."'). True when the placement gave
  // exactly one king of each colour (and an otherwise sound set-up); then
  // every start-position field is set. False empties the twelve lists.
  bool parseFen(std::string tagText);
  // Whether a tag text is a FEN tag: named "FEN", "fen" or "Fen".
  static bool isFenTag(std::string_view tagText);
  // The value of the game's last FEN tag, between its quotation marks;
  // empty when it has none: the start a position for engines takes, where
  // the record's own start may join the placements of several tags.
  std::string fenTagValue() const;

  // Decodes the next move token into the six-value move description.
  bool nextMove(int32_t& fromRank, int32_t& fromFile, int32_t& toRank,
                int32_t& toFile, int32_t& pieceKind, int32_t& promotion);

  // 1 white won, -1 black won, 0 draw, 2 undecided: the last result
  // marker of the movetext decides.
  int32_t gameResult() const;
  // Whether the movetext holds a result marker (1-0, 0-1, 1/2-1/2 or *).
  bool hasResultMarker() const;

  // Lets the game's text go and keeps only what its replay reads: its
  // result and its moves, each decoded into the six values (in 3 bytes
  // instead of the token's text and its comments), up to the first move
  // token that decodes to none. From then on nextMove gives those moves,
  // from the cursor on, and false after them; gameResult gives the same
  // result. The tags and tokens are empty. A game keeps about a tenth of
  // the memory of its text, less for annotated games.
  void keepMovesOnly();
  bool movesOnly() const { return decodedOnly; }
  size_t decodedMoveCount() const { return moveBytes.size() / 3; }
  // The bytes the record holds beyond its own: its texts or its moves.
  size_t heapBytes() const {
    return tagTexts.heapBytes() + tokens.heapBytes() + moveBytes.capacity();
  }

  TextList tagTexts;
  TextList tokens;
  // Indexed 6 * colour + start-list kind (0 pawn, 1 rook, 2 bishop,
  // 3 knight, 4 queen, 5 king); colour 0 black, 1 white.
  StartSquares startSquares;
  uint8_t sideToMove = 1;
  std::array<uint8_t, 4> castlingRights{};  // K, Q, k, q
  int32_t enPassantSquare = 64;
  int32_t halfmoveClock = 0;
  int32_t fullmoveNumber = 0;
  // The next token nextMove examines, or with movesOnly() the next move.
  int32_t cursor = 0;

 private:
  std::vector<uint8_t> moveBytes;  // three a move, once movesOnly()
  int8_t lastMarker = noMarker;    // a result code, or noMarker
  bool decodedOnly = false;
  static constexpr int8_t noMarker = -2;
};

// The tag text that gives the standard start position.
extern const char* const standardStartTag;
