// The worked positions of the configuration word's definition: for a
// piece of each, the exact bits its word has. The words' tests compute
// them on the board; the tool's tests have marrowdale eval print them.
#pragma once

#include <cstdint>
#include <vector>

struct WordCase {
  const char* fen;
  const char* square;
  std::vector<int32_t> bits;
  const char* why;
};

// The word with exactly a case's bits.
inline uint32_t wordOf(const std::vector<int32_t>& bits) {
  uint32_t word = 0;
  for (const int32_t bit : bits) word |= uint32_t{1} << bit;
  return word;
}

inline const char* const startFen =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w";

inline const WordCase wordCases[] = {
    // The start position.
    {startFen, "e1", {2, 14, 18, 20, 23, 28}, "white king at the start"},
    {startFen, "e8", {2, 14, 16, 18, 20, 23, 28}, "black king, not to move"},
    {startFen, "a1", {19, 31}, "rook in the corner, nothing reaches it"},
    {startFen, "e2", {11, 12, 14, 15, 17, 20, 21, 22, 31}, "e-pawn"},
    {startFen, "a2", {13, 17, 21, 22, 28}, "a-pawn: no bit 20"},
    {startFen, "h2", {13, 17, 20, 22, 28}, "h-pawn: no bit 21"},
    {startFen, "e7", {11, 12, 14, 15, 16, 17, 20, 21, 22, 31}, "black e-pawn"},
    // Kings alone: ranks differ by 2, files by 2.
    {"8/8/6k1/8/4K3/8/8/8 w", "e4", {18, 21, 25, 31}, "king e4"},
    {"8/8/6k1/8/4K3/8/8/8 w", "g6", {16, 17, 21, 25, 29}, "king g6"},
    // The other king distances.
    {"8/8/8/8/3k4/8/8/4K3 w", "e1", {18, 22, 24, 28}, "ranks 3, files 1"},
    {"8/8/8/8/3k4/8/8/4K3 w", "d4", {16, 18, 22, 24, 31}, "ranks 3, files 1"},
    {"8/8/8/8/k3K3/8/8/8 w", "e4", {8, 18, 31}, "same rank, files 4"},
    {"8/8/8/8/k3K3/8/8/8 w", "a4", {8, 16, 18, 28}, "same rank, files 4"},
    {"8/8/8/8/8/8/k7/3K4 w", "d1", {15, 18, 26, 28}, "ranks 1, files 3"},
    {"8/8/8/8/8/8/k7/3K4 w", "a2", {15, 16, 19, 26, 28}, "ranks 1, files 3"},
    // King with knight and pawn: one empty neighbour, one shield pawn.
    {"4k3/8/8/8/8/8/6P1/6NK w", "h1", {0, 2, 19, 26, 28}, "sheltered king"},
    {"4k3/8/8/8/8/8/6P1/6NK w", "g1", {0, 15, 19, 31}, "knight by the king"},
    {"4k3/8/8/8/8/8/6P1/6NK w", "g2", {0, 15, 17, 18, 19, 22, 29}, "pawn"},
    {"4k3/8/8/8/8/8/6P1/6NK w", "e8", {1, 16, 18, 26, 28}, "bare king"},
    // Knights: own half and edge, zones of both kings.
    {"6k1/8/8/4N3/8/8/8/K7 w", "e5", {0, 18, 21, 24, 26}, "white knight e5"},
    {"6k1/8/8/4n3/8/8/8/K7 w", "e5", {0, 16, 18, 20, 26}, "black knight e5"},
    {"7k/8/5N2/8/8/8/8/K7 w", "f6", {0, 17, 21, 25, 28}, "two zone squares"},
    {"7k/8/8/8/8/N7/8/2K5 w", "a3", {0, 17, 20, 22, 30}, "edge, own zone"},
    {"4k3/8/8/8/2N5/8/8/4K3 w", "c4", {0, 18, 20, 27}, "next to the centre"},
    // Bishops: lines end at the first piece.
    {"2k5/8/B7/8/8/8/8/4K3 w", "a6", {0, 17, 20, 21, 22, 24, 30}, "bishop a6"},
    {"2k5/8/B7/8/8/8/8/4K3 w", "c8", {1, 5, 16, 17, 25, 28}, "king in check"},
    {"4k3/8/8/8/1B6/8/8/7K w", "b4", {0, 18, 25, 28}, "two zone squares"},
    {"4k3/8/8/8/1B6/8/8/7K w", "e8", {1, 16, 18, 26, 28}, "not on the line"},
    // Rooks: a blocked file, the enemy king's file and rank.
    {"4k3/4r3/8/8/8/4P3/8/4R1K1 w",
     "e3",
     {0, 6, 13, 17, 18, 19, 23, 31},
     "pawn between two rooks"},
    {"4k3/4r3/8/8/8/4P3/8/4R1K1 w",
     "e1",
     {0, 18, 20, 21, 29},
     "rook behind its pawn"},
    {"4k3/4r3/8/8/8/4P3/8/4R1K1 w",
     "g1",
     {0, 13, 19, 25, 28},
     "king defended along the rank"},
    {"4k3/4r3/8/8/8/4P3/8/4R1K1 w",
     "e7",
     {1, 15, 16, 18, 20, 21, 28},
     "black rook"},
    {"4k3/4r3/8/8/8/4P3/8/4R1K1 w",
     "e8",
     {1, 13, 16, 18, 25, 28},
     "black king"},
    {"7k/R7/8/8/8/8/8/K7 w", "a7", {0, 19, 20, 22, 25, 31}, "rook on the 7th"},
    {"7k/R7/8/8/8/8/8/K7 w", "a1", {0, 13, 19, 28}, "king under its rook"},
    {"kn6/8/8/8/8/8/8/1R4K1 w",
     "b1",
     {0, 19, 20, 21, 24, 31},
     "one zone square before the knight"},
    {"kn6/8/8/8/8/8/8/1R4K1 w",
     "b8",
     {1, 6, 15, 16, 19, 31},
     "knight at the end of the file"},
    // Queens: distance to the enemy king; side not to move.
    {"7k/8/8/8/3Q4/8/8/K7 b", "d4", {0, 16, 18, 20, 22, 24, 26}, "queen d4"},
    {"7k/8/8/8/3Q4/8/8/K7 b", "a1", {0, 14, 16, 19, 28}, "king, not to move"},
    {"7k/8/8/8/3Q4/8/8/K7 b", "h8", {1, 7, 19, 28}, "king in check"},
    {"k7/2Q5/8/8/8/8/8/7K b", "c7", {0, 16, 17, 20, 21, 25, 29}, "queen c7"},
    {"7k/8/8/8/8/1Q6/8/7K w", "b3", {0, 17, 23, 24, 29}, "queen b3"},
    {"7k/8/8/8/8/8/1P6/Q6K w", "a1", {0, 19, 20, 31}, "queen far away"},
    // Pawns: ranks, neighbouring files, blocked squares.
    {"1n2k3/P7/8/8/8/8/7p/4K2N w", "a7", {17, 18, 19, 27, 28}, "white a7"},
    {"1n2k3/P7/8/8/8/8/7p/4K2N w",
     "h2",
     {2, 16, 17, 18, 19, 27, 28},
     "black h2"},
    {"1n2k3/P7/8/8/8/8/7p/4K2N w", "h1", {19, 20, 22, 31}, "knight h1"},
    {"1n2k3/P7/8/8/8/8/7p/4K2N w", "b8", {3, 16, 19, 20, 31}, "knight b8"},
    {"4k2n/8/3p4/2pP4/1P6/P7/8/4K2N w",
     "a3",
     {0, 17, 18, 19, 21, 23, 28},
     "pawn a3"},
    {"4k2n/8/3p4/2pP4/1P6/P7/8/4K2N w",
     "b4",
     {0, 3, 10, 17, 18, 20, 24, 29},
     "pawn b4"},
    {"4k2n/8/3p4/2pP4/1P6/P7/8/4K2N w", "d5", {0, 2, 17, 25, 31}, "pawn d5"},
    {"4k2n/8/3p4/2pP4/1P6/P7/8/4K2N w",
     "c5",
     {1, 3, 10, 16, 17, 18, 21, 24, 30},
     "pawn c5"},
    {"4k2n/8/3p4/2pP4/1P6/P7/8/4K2N w",
     "d6",
     {1, 2, 16, 17, 19, 20, 23, 31},
     "pawn d6"},
    {"4k3/8/6P1/8/8/1p6/8/4K2N w", "g6", {0, 17, 18, 19, 26, 29}, "white g6"},
    {"4k3/8/6P1/8/8/1p6/8/4K2N w",
     "b3",
     {1, 16, 17, 18, 19, 26, 29},
     "black b3"},
    // Pawn endings: the race to the promotion square.
    {"k7/8/8/4P3/8/8/8/7K w",
     "e5",
     {0, 6, 13, 14, 17, 18, 19, 25, 31},
     "enemy king too far"},
    {"k7/8/8/4P3/8/8/8/7K b",
     "e5",
     {0, 13, 14, 16, 17, 18, 19, 25, 31},
     "enemy king moves first"},
    {"8/8/2k5/8/P7/8/8/7K w",
     "a4",
     {0, 7, 13, 14, 17, 18, 19, 24, 28},
     "enemy king inside the reach"},
    {"8/8/8/7p/8/5K2/8/k7 b",
     "h5",
     {0, 7, 13, 17, 18, 19, 24, 28},
     "black pawn, enemy king inside the reach"},
};
