// Counting legal move paths (perft), a check of the move rules against
// published figures.
#pragma once

#include <cstdint>
#include <vector>

#include "board/Board.h"

struct PerftMove {
  MoveRecord move;
  uint64_t count;
};

// Legal move paths of the given depth from the current position. The
// generator emits queen and knight promotions only, so every queen
// promotion is also played as a bishop and as a rook promotion.
uint64_t perft(Board& board, int32_t depth);

// The same, split by first move (each promotion piece on its own).
std::vector<PerftMove> perftDivide(Board& board, int32_t depth);
