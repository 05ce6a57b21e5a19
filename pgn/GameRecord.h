// One game read from a PGN file: its tag texts, its movetext tokens and
// its start position. Moves stay text until nextMove decodes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

  // Decodes the next move token into the six-value move description.
  bool nextMove(int32_t& fromRank, int32_t& fromFile, int32_t& toRank,
                int32_t& toFile, int32_t& pieceKind, int32_t& promotion);

  // 1 white won, -1 black won, 0 draw, 2 undecided: the last result
  // marker of the movetext decides.
  int32_t gameResult() const;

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
  int32_t cursor = 0;
};

// The tag text that gives the standard start position.
extern const char* const standardStartTag;
