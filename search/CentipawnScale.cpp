// The V of a pawn in a weight table (CentipawnScale.h).
#include "search/CentipawnScale.h"

#include <cmath>
#include <vector>

#include "marrowdale/GamePosition.h"
#include "search/Scorer.h"

namespace marrowdale {

CentipawnScale centipawnScale(const Weights& weights) {
  const GamePosition start = GamePosition::start();
  std::vector<Piece> pieces;
  for (int square = 0; square < 64; ++square)
    if (const std::optional<Piece> piece = start.pieceOn(square))
      pieces.push_back(*piece);
  double changeTimesLead = 0.0, leadSquared = 0.0;
  CentipawnScale scale;
  for (const Colour mover : {White, Black}) {
    // The start position with the mover to move (no move is made: the
    // placement alone counts).
    const std::string side = mover == White ? " w" : " b";
    const double base =
        evaluate(weights, *Position::fromFen(placementField(pieces) + side));
    for (size_t taken = 0; taken < pieces.size(); ++taken) {
      const Piece piece = pieces[taken];
      if (piece.kind == King) continue;
      std::vector<Piece> rest = pieces;
      rest.erase(rest.begin() + std::ptrdiff_t(taken));
      const double value =
          evaluate(weights, *Position::fromFen(placementField(rest) + side));
      // The side to move's lead in pawns once the piece is gone.
      const double pawns =
          double(centipawnValues[piece.kind]) / centipawnsPerPawn;
      const double lead = piece.colour == mover ? -pawns : pawns;
      changeTimesLead += (value - base) * lead;
      leadSquared += lead * lead;
      ++scale.positions;
    }
  }
  scale.slope = changeTimesLead / leadSquared;
  scale.fallback =
      !std::isfinite(scale.slope) || !(scale.slope > minimumValuePerPawn);
  scale.valuePerPawn = scale.fallback ? fallbackValuePerPawn : scale.slope;
  return scale;
}

}  // namespace marrowdale
