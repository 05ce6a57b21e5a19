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

void Learner::addSample(int32_t target, int32_t side) {
  model.computeConfigurationWords();
  Sample sample;
  describeSide(side, sample.ownFeatures);
  describeSide(side == Black ? White : Black, sample.opponentFeatures);
  sample.target = target;
  currentStore->push_back(sample);
}
