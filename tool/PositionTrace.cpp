// Evaluating one position piece by piece.
#include "tool/PositionTrace.h"

#include "tool/FenCheck.h"
#include "tool/Tool.h"

// Breaks the evaluation of one position down into its pieces. A FEN is normalised and parsed by
// fenPosition, explain computes the words and sums, and tracePosition copies them into a
// PositionTrace. BoardSession stands apart, holding an Evaluator whose board it releases at the
// end.
BoardSession::BoardSession() {
  // Set before the Evaluator is made, so that its constructor already finds the flag true.
  Evaluator::networkLoaded = true;
  evaluator = std::make_unique<Evaluator>();
}

BoardSession::~BoardSession() { evaluator->releaseBoard(); }

std::string squareName(int32_t square) {
  // Squares count from a1 = 0 along each rank: 28 gives file 28 & 7 = 4 and rank 28 >> 3 = 3,
  // "e4".
  return {static_cast<char>('a' + (square & 7)),
          static_cast<char>('1' + (square >> 3))};
}

marrowdale::Position fenPosition(const std::string& fen, std::string& usable) {
  usable = usableFen(fen);
  std::string why;
  const std::optional<marrowdale::Position> position =
      marrowdale::Position::fromFen(usable, &why);
  if (!position) throw ToolError("bad FEN '" + fen + "': " + why);
  return *position;
}

PositionTrace tracePosition(const marrowdale::Weights& weights,
                            const marrowdale::Position& position,
                            const std::string& fen) {
  const marrowdale::Evaluation evaluation =
      marrowdale::explain(weights, position);
  PositionTrace trace;
  trace.fen = fen;
  trace.type = evaluation.type;
  trace.sideToMove = position.sideToMove();
  for (int i = 0; i < evaluation.count; ++i) {
    const marrowdale::Piece& piece = evaluation.pieces[i];
    // Own pieces fill the first ownCount places: with ownCount 3 and count 5, indices 3 and 4 are
    // the opponent's. Their sums are stored un-negated; contribution() applies the sign.
    trace.pieces.push_back(PieceTrace{piece.square, piece.kind, piece.colour,
                                      i < evaluation.ownCount,
                                      evaluation.words[i], evaluation.sums[i]});
  }
  trace.ownTotal = evaluation.ownSum;
  trace.opponentTotal = evaluation.opponentSum;
  trace.total = evaluation.value;
  return trace;
}

PositionTrace tracePosition(const marrowdale::Weights& weights,
                            const std::string& fen) {
  std::string usable;
  const marrowdale::Position position = fenPosition(fen, usable);
  return tracePosition(weights, position, usable);
}
