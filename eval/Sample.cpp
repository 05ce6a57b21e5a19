// The sample's block: words of both sides, then their kinds.
#include "eval/Sample.h"

#include <algorithm>

Sample::Sample(std::span<const PieceFeature> own,
               std::span<const PieceFeature> opponent, int32_t target)
    : target(target),
      ownCount(static_cast<uint8_t>(own.size())),
      opponentCount(static_cast<uint8_t>(opponent.size())) {
  const size_t count = featureCount();
  if (count == 0) return;
  // Only the unit the kinds end in is cleared: every other byte is written
  // below, and its spare bytes then copy the same way every time.
  const size_t units = blockUnits(count);
  block.reset(new uint32_t[units]);
  block[units - 1] = 0;
  uint32_t* wordsOut = block.get();
  uint8_t* kindsOut = reinterpret_cast<uint8_t*>(block.get() + count);
  size_t i = 0;
  for (std::span<const PieceFeature> side : {own, opponent}) {
    for (const PieceFeature& feature : side) {
      wordsOut[i] = feature.configuration;
      kindsOut[i] = feature.kind;
      ++i;
    }
  }
}

Sample::Sample(const Sample& other)
    : target(other.target),
      ownCount(other.ownCount),
      opponentCount(other.opponentCount) {
  const size_t units = blockUnits(featureCount());
  if (units == 0) return;
  block.reset(new uint32_t[units]);
  std::copy_n(other.block.get(), units, block.get());
}

Sample& Sample::operator=(const Sample& other) {
  if (this != &other) *this = Sample(other);
  return *this;
}
