// The board's position as FEN text, for the tool's reports.
#pragma once

#include <cstdint>
#include <string>

#include "marrowdale/Evaluation.h"

class GameRecord;

// The piece-placement field of the board.
std::string placementField();

// The board as a whole FEN after the moves made from the game's start
// position (the board's history): the placement, the side to move, the
// castling the board still allows (king and rook unmoved on their start
// squares), the en-passant square after a double step, and the halfmove
// clock and move number counted on from the game's FEN tag (0 and 1
// without one).
std::string boardFen(const GameRecord& game);

// The board's position in the evaluator library's terms. Throws ToolError
// when the library refuses it.
marrowdale::Position libraryPosition();
