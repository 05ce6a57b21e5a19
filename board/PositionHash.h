// Position keys (Zobrist hashing over piece placement), their stacks and
// the repetition table. Maintained on every move; nothing decides on them.
#pragma once

#include <cstdint>

#include "board/Board.h"

class PositionHash : public Board {
 public:
  // Draws every key from the seeded generator.
  PositionHash();
  ~PositionHash();

  // Defined here, so that making and unmaking a move, which call them for
  // every piece that moves, do so without a call each.
  void pushKeys() {
    checkKeyTop[1] = checkKeyTop[0];
    indexKeyTop[1] = indexKeyTop[0];
    tableIndexTop[1] = tableIndexTop[0];
    ++checkKeyTop;
    ++indexKeyTop;
    ++tableIndexTop;
  }
  void popKeys() {
    --checkKeyTop;
    --indexKeyTop;
    --tableIndexTop;
  }
  // Takes a piece's keys out of the position or puts them in.
  void xorPiece(int32_t square, int32_t keyCode) {
    *checkKeyTop ^= checkKeyTable[square][keyCode];
    *indexKeyTop ^= indexKeyTable[square][keyCode];
    *tableIndexTop = static_cast<int32_t>(*indexKeyTop) & tableMask;
  }
  void countPosition();
  void uncountPosition();
  // Allocates (true) or releases (false) the transposition arrays.
  bool reserveTable(bool reserve);

  uint32_t checkKey() const { return *checkKeyTop; }
  uint32_t indexKey() const { return *indexKeyTop; }
  int32_t tableIndex() const { return *tableIndexTop; }
  // Count of the current placement in the repetition table (0 if absent).
  uint8_t repetitionCount() const;

  int32_t tableSize;
  int32_t tableMask;
  uint8_t arraysReserved;
  uint32_t* checkKeyTop;
  uint32_t* indexKeyTop;
  int32_t* tableIndexTop;
  uint32_t indexKeyStack[HistoryCapacity];
  int32_t tableIndexStack[HistoryCapacity];
  uint32_t checkKeyStack[HistoryCapacity];
  uint32_t checkKeyTable[64][13];
  uint32_t indexKeyTable[64][13];
  uint32_t repetitionKeys[512][4];
  uint8_t repetitionCounts[512][4];

  // Never reserved by the learning utility.
  static uint8_t* transpositionBytes[5];
  static uint32_t* transpositionWords[2];
};
