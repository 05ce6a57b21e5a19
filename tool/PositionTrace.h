// One position as the learned function sees it: its type, every piece with
// its configuration word and tree sum, and the side to move's total, like
// an engine's evaluation trace. Made by the evaluator library, as an
// engine that links it would make it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eval/Evaluator.h"
#include "marrowdale/Evaluation.h"

struct PieceTrace {
  int32_t square;
  PieceKind kind;
  int32_t colour;
  bool own;       // of the side to move
  uint32_t word;  // the configuration word
  double sum;     // the tree sum of the word in its kind's tree
  // What the piece adds to the total: its sum for the side to move, the
  // sum negated for the other side.
  double contribution() const { return own ? sum : -sum; }
};

struct PositionTrace {
  std::string fen;  // as read: its fields joined by single blanks
  int32_t type = 0;
  int32_t sideToMove = White;
  // The side to move's pieces, king first and then in list order, then
  // the other side's in the same order: the order of a sample's features.
  std::vector<PieceTrace> pieces;
  double ownTotal = 0.0;
  double opponentTotal = 0.0;
  double total = 0.0;  // V: own sums minus opponent sums
  bool pawnEnding() const { return isPawnEndingType(type); }
};

// The evaluator of one subcommand on the one board. It reads no
// network.dat (the tool reads the weight file it is given) and releases
// the board when it ends.
class BoardSession {
 public:
  BoardSession();
  ~BoardSession();
  BoardSession(const BoardSession&) = delete;
  BoardSession& operator=(const BoardSession&) = delete;
  Evaluator& model() { return *evaluator; }

 private:
  std::unique_ptr<Evaluator> evaluator;
};

// The position of a FEN named to the tool, its pieces in the order the
// learner's board lists them after a set-up. Throws ToolError for a FEN
// that usableFen refuses, or whose side not to move is in check (no legal
// position: the mover could take the king). `usable` receives the FEN
// with its fields joined by single blanks.
marrowdale::Position fenPosition(const std::string& fen, std::string& usable);

// Evaluates the position exactly (the tree sums in double precision, no
// sum cache), piece by piece; `fen` is what the trace shows as its FEN.
PositionTrace tracePosition(const marrowdale::Weights& weights,
                            const marrowdale::Position& position,
                            const std::string& fen);
// The same for a FEN, placed by fenPosition.
PositionTrace tracePosition(const marrowdale::Weights& weights,
                            const std::string& fen);

// The board's name of a square, "a1" .. "h8".
std::string squareName(int32_t square);
