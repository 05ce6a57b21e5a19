// The material of each position type, case by case: the board's
// classification and the evaluator library's are both held to it.
#pragma once

#include <cstdint>

struct TypeCase {
  const char* fen;
  int32_t type;
  const char* material;
};

inline const TypeCase typeCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 13, "start position"},
    {"4k3/8/8/8/8/8/8/R3K3 w", 0, "rook of the side to move"},
    {"r3k3/8/8/8/8/8/8/4K3 w", 0, "rook of the other side"},
    {"4k3/4p3/8/8/8/8/8/R3K3 w", 6, "rook against pawn, 6000"},
    {"4k3/8/8/8/8/8/4P3/4K3 w", 1, "pawn of the side to move"},
    {"4k3/4p3/8/8/8/8/8/4K3 w", 1, "pawn of the other side"},
    {"4k3/8/8/8/8/8/8/3QK3 b", 2, "queen of the other side"},
    {"3qk3/8/8/8/8/8/8/4K3 b", 2, "queen of the side to move"},
    {"4k3/8/8/8/8/8/8/2B1KB2 w", 3, "two bishops of the side to move"},
    {"2b1kb2/8/8/8/8/8/8/4K3 w", 3, "two bishops of the other side"},
    {"4k3/4p3/8/8/8/8/4P3/4K3 w", 4, "two pawns"},
    {"4k3/pppp4/8/8/8/8/4P3/4K3 w", 4, "five pawns, 5000 without a rook"},
    {"4k3/pppppppp/8/8/8/8/4P3/4K3 b", 4, "nine pawns, 9000 without a queen"},
    {"4k3/ppp5/8/8/8/8/PPP5/4K3 w", 4, "six pawns, 6000"},
    {"4kb2/8/8/8/8/8/8/2B1K3 w", 6, "bishop against bishop"},
    {"4k3/8/8/8/8/8/8/1N2K1N1 w", 6, "two knights"},
    {"4k3/8/8/8/8/8/8/1N2KB2 w", 5, "bishop and knight of the side to move"},
    {"1n2kb2/8/8/8/8/8/8/4K3 w", 5, "bishop and knight of the other side"},
    {"1n2k3/8/8/8/8/8/8/4KB2 w", 6, "bishop against knight"},
    {"4k3/8/8/8/8/8/PPPP4/R3K3 w", 6, "rook and pawns, 9000"},
    {"4k3/8/8/8/8/8/8/4K3 w", 6, "bare kings"},
    {"4k3/8/8/8/8/8/4P3/3QK3 w", 7, "queen and pawn, 10000"},
    {"4k3/8/8/8/8/8/P7/2QQK3 w", 7, "19000"},
    {"4k3/8/8/8/8/8/PP6/2QQK3 w", 8, "20000"},
    {"rnbqkbnr/8/8/8/8/8/8/RNBQKBNR w", 12, "62000"},
    {"rnbqkbnr/ppppppp1/8/8/8/8/8/RNBQKBNR w", 12, "69000"},
    {"rnbqkbnr/pppppppp/8/8/8/8/8/RNBQKBNR b", 13, "70000"},
};
