// The learner's life cycle and the sample store.
#include "learn/Learner.h"

#include "board/Piece.h"

// The board base, the fourteen empty stores and the model (which reads
// network.dat on the first construction) exist when the body runs; no piece
// may exist before the first set-up.
Learner::Learner() {
  for (Piece*& piece : pieceById) piece = nullptr;
}

// The board goes first; the members then release the model's caches and
// the stores, store 13 first.
Learner::~Learner() { releaseBoard(); }

void describeSide(int32_t colour, std::vector<PieceFeature>& features) {
  forEachPiece(colour, [&](const Piece& piece) {
    const uint8_t kind = static_cast<uint8_t>(piece.kind);
    features.push_back(PieceFeature{piece.configurationWord, kind});
  });
}

Sample describeBoard(int32_t target) {
  std::vector<PieceFeature> own, opponent;
  describeSide(Board::sideToMove, own);
  describeSide(Board::sideToMove == Black ? White : Black, opponent);
  return Sample(own, opponent, target);
}

void Learner::addSample(int32_t target, int32_t side) {
  model.computeConfigurationWords();
  // The lists are gathered in scratch space that keeps its room from sample
  // to sample; the sample copies them into a block of its own.
  for (std::vector<PieceFeature>& list : sideScratch) list.clear();
  describeSide(side, sideScratch[0]);
  describeSide(side == Black ? White : Black, sideScratch[1]);
  currentStore->emplace_back(sideScratch[0], sideScratch[1], target);
}
