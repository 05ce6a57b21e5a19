// The learner's life cycle and the sample store.
#include "learn/Learner.h"

#include "board/Piece.h"
#include "engine/ModelDefinitions.h"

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

// The board as a sample from side's point of view (the words must be
// computed first).
static Sample sampleOf(int32_t side, int32_t target) {
  // A side holds at most sixteen pieces (set-up gives out sixteen ids per
  // colour and a promoted piece takes its pawn's), so both lists fit in
  // fixed room here; the sample copies them into a block of its own.
  PieceFeature own[16], opponent[16];
  size_t ownCount = 0, opponentCount = 0;
  auto featureOf = [](const Piece& piece) {
    return PieceFeature{piece.configurationWord,
                        static_cast<uint8_t>(piece.kind)};
  };
  forEachPieceOfBoth(
      side, [&](const Piece& piece) { own[ownCount++] = featureOf(piece); },
      [&](const Piece& piece) {
        opponent[opponentCount++] = featureOf(piece);
      });
  return Sample(std::span(own, ownCount), std::span(opponent, opponentCount),
                target);
}

Sample describeBoard(int32_t target) {
  return sampleOf(Board::sideToMove, target);
}

Sample mirroredSample(const Sample& sample) {
  PieceFeature own[16], opponent[16];
  size_t ownCount = 0, opponentCount = 0;
  auto mirrored = [](PieceFeature feature) {
    feature.configuration =
        marrowdale::model::mirroredWord(feature.kind, feature.configuration);
    return feature;
  };
  for (const PieceFeature feature : sample.ownFeatures())
    own[ownCount++] = mirrored(feature);
  for (const PieceFeature feature : sample.opponentFeatures())
    opponent[opponentCount++] = mirrored(feature);
  return Sample(std::span(own, ownCount), std::span(opponent, opponentCount),
                sample.target);
}

void Learner::addSample(int32_t target, int32_t side) {
  model.computeConfigurationWords();
  currentStore->push_back(sampleOf(side, target));
  if (sampleTaken) sampleTaken(currentStore->back());
}
