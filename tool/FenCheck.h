// The FEN text the tool takes for a position, checked field by field
// before the board sees it: the game reader's FEN parsing is lenient (it
// reads what it can), while a position named on the command line should
// be exactly what its author meant or be refused.
#pragma once

#include <string>
#include <vector>

// The FEN with its fields joined by single blanks. Throws ToolError ("bad
// FEN '...': why") unless the text is a FEN whose placement the board can
// hold: eight ranks of eight squares, one king of each colour, at most
// sixteen pieces a side, no pawn on the first or last rank, a side to
// move, and well-formed optional castling, en-passant and move-number
// fields.
std::string usableFen(const std::string& fen);

// The fields of a FEN, as the blanks between them divide it.
std::vector<std::string> fenFields(const std::string& fen);
