// The 10 x 12 mailbox that the stepping and sliding pieces walk, their
// direction lists, and the shapes of move that each piece could ever make.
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
inline constexpr int32_t knightDirections[] = {-8, -12, -19, -21,     8,
                                               12, 19,  21,  NoSquare};
inline constexpr int32_t bishopDirections[] = {9, 11, -9, -11, NoSquare};
inline constexpr int32_t rookDirections[] = {1, -1, 10, -10, NoSquare};
inline constexpr int32_t queenDirections[] = {9,  11, -9,  -11,     1,
                                              -1, 10, -10, NoSquare};
inline constexpr int32_t kingDirections[] = {1,  9,   10,  11,      -1,
                                             -9, -10, -11, NoSquare};
inline constexpr int32_t emptyDirections[] = {NoSquare};

// --- Move shapes ------------------------------------------------------------
// Whether a piece could ever go from one square to another, judged by the
// rank and file differences alone: the shapes of its moves, with no regard
// to what stands in the way. They let the move search and the attack test
// pass over pieces that cannot be the answer without asking them; every
// move a piece generates, and every target its canReach may answer yes to,
// has one of its shapes.

// A (rank, file) difference as an index 0..238: 16 * ranks + files + 119,
// distinct for every pair of squares' differences.
constexpr int32_t shapeIndex(int32_t from, int32_t to) {
  return 16 * ((to >> 3) - (from >> 3)) + ((to & 7) - (from & 7)) + 119;
}

// One bit per key code (the class and colour of a piece), set in the entry
// of every difference that the piece's moves can span.
using ShapeTable = std::array<uint16_t, 239>;

// The rank and file difference of one mailbox step.
constexpr int32_t stepFiles(int32_t step) {
  return ((step % 10) + 15) % 10 - 5;
}
constexpr int32_t stepRanks(int32_t step) {
  return (step - stepFiles(step)) / 10;
}

constexpr void addShape(ShapeTable& table, int32_t keyCode, int32_t ranks,
                        int32_t files) {
  table[16 * ranks + files + 119] |= static_cast<uint16_t>(1u << keyCode);
}

// Each step of a direction list, once or (sliding) up to seven times, for
// the black and the white key code of the kind.
constexpr void addSteps(ShapeTable& table, int32_t blackCode,
                        const int32_t* directions, bool slide) {
  for (const int32_t* step = directions; *step != NoSquare; ++step)
    for (int32_t times = 1; times <= (slide ? 7 : 1); ++times)
      for (int32_t code : {blackCode, blackCode + 6})
        addShape(table, code, times * stepRanks(*step),
                 times * stepFiles(*step));
}

// Pawns go one or two ranks ahead or one rank ahead diagonally; with
// `steps` false only the diagonal captures, the pawns' attacks.
constexpr ShapeTable makeShapes(bool steps) {
  ShapeTable table{};
  addSteps(table, 3, knightDirections, false);
  addSteps(table, 2, bishopDirections, true);
  addSteps(table, 1, rookDirections, true);
  addSteps(table, 4, queenDirections, true);
  addSteps(table, 5, kingDirections, false);
  for (int32_t code : {5, 11}) {  // castling: the king two files along
    addShape(table, code, 0, 2);
    addShape(table, code, 0, -2);
  }
  for (int32_t colour : {Black, White}) {
    const int32_t ahead = colour == White ? 1 : -1;
    const int32_t code = colour == White ? 6 : 0;
    addShape(table, code, ahead, -1);
    addShape(table, code, ahead, 1);
    if (steps) {
      addShape(table, code, ahead, 0);
      addShape(table, code, 2 * ahead, 0);
    }
  }
  return table;
}

// Every move a piece may generate.
inline constexpr ShapeTable moveShapes = makeShapes(true);
// Every target on which a piece may attack: for pawns, the diagonals ahead.
inline constexpr ShapeTable attackShapes = makeShapes(false);

static_assert(stepRanks(-8) == -1 && stepFiles(-8) == 2);
static_assert(stepRanks(19) == 2 && stepFiles(19) == -1);
static_assert(stepRanks(-11) == -1 && stepFiles(-11) == -1);

// True when a piece of this key code could span the move from `from` to
// `to` in the table.
constexpr bool hasShape(const ShapeTable& table, int32_t keyCode, int32_t from,
                        int32_t to) {
  return (table[shapeIndex(from, to)] >> keyCode) & 1;
}
