// The 10 x 12 mailbox that the stepping and sliding pieces walk, and
// their direction lists.
#pragma once

#include <array>
#include <cstdint>

#include "board/Board.h"

constexpr std::array<int32_t, 120> makeMailbox() {
  std::array<int32_t, 120> table{};
  for (int32_t& entry : table) entry = NoSquare;
  for (int32_t rank = 0; rank < 8; ++rank)
    for (int32_t file = 0; file < 8; ++file)
      table[10 * (rank + 2) + file + 1] = 8 * rank + file;
  return table;
}

constexpr std::array<int32_t, 64> makeMailboxIndex() {
  std::array<int32_t, 64> table{};
  for (int32_t square = 0; square < 64; ++square)
    table[square] = 21 + 10 * (square >> 3) + (square & 7);
  return table;
}

// Entry 10 * (rank + 2) + file + 1 holds the square; the border holds 64.
// Two rows above and below the board keep the largest step (21) inside.
inline constexpr std::array<int32_t, 120> mailbox = makeMailbox();
// mailboxIndex[s] is the mailbox entry of square s.
inline constexpr std::array<int32_t, 64> mailboxIndex = makeMailboxIndex();

// The square one step from `square` by mailbox offset `step`, or 64.
constexpr int32_t stepFrom(int32_t square, int32_t step) {
  return mailbox[mailboxIndex[square] + step];
}

// Direction lists in generation order, each ended by 64.
inline constexpr int32_t knightDirections[] = {-8, -12, -19, -21, 8,
                                               12, 19,  21,  NoSquare};
inline constexpr int32_t bishopDirections[] = {9, 11, -9, -11, NoSquare};
inline constexpr int32_t rookDirections[] = {1, -1, 10, -10, NoSquare};
inline constexpr int32_t queenDirections[] = {9, 11, -9, -11, 1,
                                              -1, 10, -10, NoSquare};
inline constexpr int32_t kingDirections[] = {1,  9,   10,  11,      -1,
                                             -9, -10, -11, NoSquare};
inline constexpr int32_t emptyDirections[] = {NoSquare};
