// Evaluating one position piece by piece.
#include "app/PositionTrace.h"

#include "app/FenCheck.h"
#include "app/Tool.h"
#include "board/Piece.h"
#include "eval/TreeWalk.h"
#include "pgn/GameRecord.h"

BoardSession::BoardSession() {
  Evaluator::networkLoaded = true;
  evaluator = std::make_unique<Evaluator>();
}

BoardSession::~BoardSession() { evaluator->releaseBoard(); }

std::string squareName(int32_t square) {
  return {static_cast<char>('a' + (square & 7)),
          static_cast<char>('1' + (square >> 3))};
}

// The pieces of a side from its king round its list, with their sums. The
// total adds each piece's contribution in turn, in the order and with the
// rounding of the learner's evaluation.
static void traceSide(const WeightTable& table, int32_t colour, bool own,
                      PositionTrace& trace) {
  forEachPiece(colour, [&](const Piece& piece) {
    const PatternTree& tree = table.trees[trace.type][piece.kind];
    const double sum = treeSum(tree, piece.configurationWord);
    const PieceTrace traced{
        piece.square, piece.kind, piece.colour, own, piece.configurationWord,
        sum};
    trace.pieces.push_back(traced);
    (own ? trace.ownTotal : trace.opponentTotal) += sum;
    trace.total += traced.contribution();
  });
}

PositionTrace tracePosition(Evaluator& model, const WeightTable& table,
                            const std::string& fen) {
  // Set-up.
  PositionTrace trace;
  trace.fen = usableFen(fen);
  GameRecord record;
  if (!record.parseFen("FEN \"" + trace.fen + "\""))
    throw ToolError("bad FEN '" + fen + "': the board cannot hold it");
  model.setUp(record.startSquares, record.sideToMove);
  const int32_t mover = Board::sideToMove;
  if (model.isAttacked(Board::kingOf[1 - mover]))
    throw ToolError("bad FEN '" + fen + "': the side not to move is in check");

  // Type and words, as the harvest takes them.
  trace.type = model.classifyPosition(-1, false);
  trace.sideToMove = mover;
  model.computeConfigurationWords();

  // Sums, own side first, as evaluate adds them.
  traceSide(table, mover, true, trace);
  traceSide(table, 1 - mover, false, trace);
  return trace;
}
