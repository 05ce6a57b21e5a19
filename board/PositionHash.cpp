// Position keys, their stacks and the repetition table.
#include "board/PositionHash.h"

#include <new>

uint8_t* PositionHash::transpositionBytes[5] = {};
uint32_t* PositionHash::transpositionWords[2] = {};

namespace {

// The seeded linear congruential source; each draw is 15 bits.
class KeySource {
 public:
  uint32_t draw() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 32767u;
  }
  // Three draws combined into one 32-bit key.
  uint32_t key() {
    const uint32_t high = draw();
    const uint32_t middle = draw();
    const uint32_t low = draw();
    return (high << 30) | (middle << 15) | low;
  }

 private:
  uint32_t state = 1;
};

constexpr int32_t BucketCount = 512;
constexpr int32_t EntriesPerBucket = 4;

}  // namespace

PositionHash::PositionHash()
    : tableSize(524288),
      tableMask(524287),
      arraysReserved(0),
      indexKeyStack(),
      tableIndexStack(),
      checkKeyStack(),
      repetitionKeys(),
      repetitionCounts() {
  checkKeyTop = checkKeyStack;
  indexKeyTop = indexKeyStack;
  tableIndexTop = tableIndexStack;

  KeySource source;
  for (int32_t square = 0; square < 64; ++square) {
    for (int32_t code = 0; code < 12; ++code) {
      indexKeyTable[square][code] = source.key();
      checkKeyTable[square][code] = source.key();
    }
    // The empty marker leaves the keys unchanged.
    indexKeyTable[square][12] = 0;
    checkKeyTable[square][12] = 0;
  }
}

PositionHash::~PositionHash() { reserveTable(false); }

void PositionHash::countPosition() {
  const uint32_t bucket = *indexKeyTop & (BucketCount - 1);
  for (int32_t entry = 0; entry < EntriesPerBucket; ++entry) {
    if (repetitionCounts[bucket][entry] == 0 ||
        repetitionKeys[bucket][entry] == *checkKeyTop) {
      repetitionKeys[bucket][entry] = *checkKeyTop;
      ++repetitionCounts[bucket][entry];
      return;
    }
  }
  // A full bucket of other positions: this one goes unrecorded.
}

void PositionHash::uncountPosition() {
  const uint32_t bucket = *indexKeyTop & (BucketCount - 1);
  for (int32_t entry = 0; entry < EntriesPerBucket; ++entry) {
    if (repetitionKeys[bucket][entry] == *checkKeyTop &&
        repetitionCounts[bucket][entry] != 0) {
      --repetitionCounts[bucket][entry];
      return;
    }
  }
}

uint8_t PositionHash::repetitionCount() const {
  const uint32_t bucket = *indexKeyTop & (BucketCount - 1);
  for (int32_t entry = 0; entry < EntriesPerBucket; ++entry)
    if (repetitionKeys[bucket][entry] == *checkKeyTop &&
        repetitionCounts[bucket][entry] != 0)
      return repetitionCounts[bucket][entry];
  return 0;
}

bool PositionHash::reserveTable(bool reserve) {
  bool complete = reserve;
  if (reserve) {
    for (uint8_t*& bytes : transpositionBytes)
      if (bytes == nullptr) bytes = new (std::nothrow) uint8_t[tableSize]();
    for (uint32_t*& words : transpositionWords)
      if (words == nullptr) words = new (std::nothrow) uint32_t[tableSize]();
    for (uint8_t* bytes : transpositionBytes) complete &= bytes != nullptr;
    for (uint32_t* words : transpositionWords) complete &= words != nullptr;
    if (complete) {
      for (int32_t i = 0; i < tableSize; ++i) transpositionBytes[1][i] = 216;
      arraysReserved = 1;
      return true;
    }
  }
  for (uint8_t*& bytes : transpositionBytes) {
    delete[] bytes;
    bytes = nullptr;
  }
  for (uint32_t*& words : transpositionWords) {
    delete[] words;
    words = nullptr;
  }
  arraysReserved = 0;
  return false;
}
