// The sample's block, and the store's runs of blocks.
#include "eval/Sample.h"

#include <algorithm>
#include <new>

#include "eval/MappedPages.h"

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
  block = new uint32_t[units];
  ownsBlock = true;
  block[units - 1] = 0;
  uint32_t* wordsOut = block;
  uint8_t* kindsOut = reinterpret_cast<uint8_t*>(block + count);
  size_t i = 0;
  for (std::span<const PieceFeature> side : {own, opponent}) {
    for (const PieceFeature& feature : side) {
      wordsOut[i] = feature.configuration;
      kindsOut[i] = feature.kind;
      ++i;
    }
  }
}

Sample::Sample(const Sample& other, SamplePieces& pieces)
    : target(other.target),
      ownCount(other.ownCount),
      opponentCount(other.opponentCount) {
  const size_t units = blockUnits(featureCount());
  if (units == 0) return;
  block = pieces.allocate(units);
  std::copy_n(other.block, units, block);
}

Sample::Sample(const Sample& other)
    : target(other.target),
      ownCount(other.ownCount),
      opponentCount(other.opponentCount) {
  const size_t units = blockUnits(featureCount());
  if (units == 0) return;
  block = new uint32_t[units];
  ownsBlock = true;
  std::copy_n(other.block, units, block);
}

Sample& Sample::operator=(const Sample& other) {
  if (this != &other) *this = Sample(other);
  return *this;
}

Sample::Sample(Sample&& other) noexcept
    : target(other.target),
      block(other.block),
      ownCount(other.ownCount),
      opponentCount(other.opponentCount),
      ownsBlock(other.ownsBlock) {
  other.block = nullptr;
  other.ownsBlock = false;
  other.ownCount = other.opponentCount = 0;
}

Sample& Sample::operator=(Sample&& other) noexcept {
  if (this == &other) return *this;
  release();
  target = other.target;
  block = other.block;
  ownCount = other.ownCount;
  opponentCount = other.opponentCount;
  ownsBlock = other.ownsBlock;
  other.block = nullptr;
  other.ownsBlock = false;
  other.ownCount = other.opponentCount = 0;
  return *this;
}

Sample::~Sample() { release(); }

void Sample::release() {
  if (ownsBlock) delete[] block;
  block = nullptr;
  ownsBlock = false;
}

// --- The store's blocks ------------------------------------------------------

SamplePieces& SamplePieces::operator=(SamplePieces&& other) noexcept {
  if (this == &other) return *this;
  clear();
  runs = std::move(other.runs);
  usedInLast = other.usedInLast;
  other.runs.clear();
  other.usedInLast = 0;
  return *this;
}

uint32_t* SamplePieces::allocate(size_t units) {
  constexpr size_t runUnits = runBytes / sizeof(uint32_t);
  if (runs.empty() || usedInLast + units > runUnits) {
    // Pages of the run's own, untouched until blocks are written into
    // them.
    void* run = mapPages(runBytes);
    try {
      runs.push_back(static_cast<uint32_t*>(run));
    } catch (...) {
      unmapPages(run, runBytes);
      throw;
    }
    usedInLast = 0;
  }
  uint32_t* block = runs.back() + usedInLast;
  usedInLast += units;
  return block;
}

void SamplePieces::clear() {
  for (uint32_t* run : runs) unmapPages(run, runBytes);
  runs.clear();
  usedInLast = 0;
}

// --- The store
// -----------------------------------------------------------------

SampleStore::SampleStore(std::initializer_list<Sample> list) {
  samples.reserve(list.size());
  for (const Sample& sample : list) push_back(sample);
}

SampleStore::SampleStore(const SampleStore& other)
    : withMirrorImages(other.withMirrorImages),
      shared(other.shared),
      shareBegin(other.shareBegin),
      sharedTotal(other.sharedTotal) {
  samples.reserve(other.capacity());
  for (const Sample& sample : other) push_back(sample);
}

SampleStore& SampleStore::operator=(const SampleStore& other) {
  if (this != &other) *this = SampleStore(other);
  return *this;
}

void SampleStore::clear() {
  samples.clear();
  pieces.clear();
  shared = false;
  shareBegin = 0;
  sharedTotal = 0;
}
