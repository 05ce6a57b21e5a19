// The names of the configuration word's bits: for every bit of every piece
// kind a short, stable name and a one-line meaning, so that a pattern can
// be read as words rather than bit numbers. Every name starts with its
// kind ("knight-edge-file"), so that it names the bit without the kind
// beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/Board.h"
#include "eval/WeightTable.h"

constexpr int32_t WordBitCount = 32;

extern const char* const pieceKindNames[PieceKindCount];

// One bit of one kind.
struct BitName {
  std::string name;
  std::string meaning;
  bool used = true;  // false: no word of the kind ever has the bit
};

// Bit `bit` (0..31) of a word of `kind` (0..5). In kings-and-pawns endings
// (pawnEnding) the pawn's bits 6, 7, 13 and 14 tell the race of the kings
// to the promotion square instead of rook and queen marks, and have names
// of their own.
const BitName& bitName(PieceKind kind, int32_t bit, bool pawnEnding = false);

// The set bits of a word, lowest first.
std::vector<int32_t> bitsOf(uint32_t word);
// Their names.
std::vector<std::string> bitNamesOf(PieceKind kind, uint32_t word,
                                    bool pawnEnding);
// The names joined by "+", the way a pattern is shown in one cell.
std::string patternLabel(PieceKind kind, uint32_t word, bool pawnEnding);
