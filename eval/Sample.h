// One harvested training position, reduced to what the evaluation reads:
// a configuration word and a kind per piece of both sides, and a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// One piece as the evaluation sees it.
struct PieceFeature {
  uint32_t configuration;  // the piece's configuration word
  uint8_t kind;            // PieceKind 0..5

  bool operator==(const PieceFeature&) const = default;
};

// A side's pieces in a sample, king first: a read-only view of the words
// and kinds the sample keeps.
class FeatureList {
 public:
  // Walks the words and kinds side by side; iterators of two views of the
  // same list compare equal at the same piece.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PieceFeature;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = PieceFeature;

    Iterator() = default;
    Iterator(const uint32_t* word, const uint8_t* kind)
        : word(word), kind(kind) {}
    PieceFeature operator*() const { return PieceFeature{*word, *kind}; }
    Iterator& operator++() {
      ++word;
      ++kind;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return word == other.word; }

   private:
    const uint32_t* word = nullptr;
    const uint8_t* kind = nullptr;
  };

  FeatureList(const uint32_t* words, const uint8_t* kinds, size_t count)
      : words(words), kinds(kinds), count(count) {}
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  PieceFeature operator[](size_t i) const {
    return PieceFeature{words[i], kinds[i]};
  }
  Iterator begin() const { return Iterator(words, kinds); }
  Iterator end() const { return Iterator(words + count, kinds + count); }
  // The words alone, in list order.
  std::span<const uint32_t> configurations() const { return {words, count}; }

 private:
  const uint32_t* words;
  const uint8_t* kinds;
  size_t count;
};

class SamplePieces;

// All samples of all games stay in memory at once, so a sample keeps its
// pieces in one block: every word (own side first), then every kind, 5
// bytes a piece. It is a value type: a copy owns a block of its own. A
// sample in a SampleStore has its block among the store's pieces.
class Sample {
 public:
  Sample() = default;
  Sample(std::span<const PieceFeature> own,
         std::span<const PieceFeature> opponent, int32_t target);
  // A copy of other whose block is taken from pieces, which outlive it.
  Sample(const Sample& other, SamplePieces& pieces);
  Sample(const Sample& other);
  Sample& operator=(const Sample& other);
  Sample(Sample&& other) noexcept;
  Sample& operator=(Sample&& other) noexcept;
  ~Sample();

  // The pieces of the side to move, king first, then its list order.
  FeatureList ownFeatures() const {
    return FeatureList(words(), kinds(), ownCount);
  }
  // The other side's pieces in the same order.
  FeatureList opponentFeatures() const {
    return FeatureList(words() + ownCount, kinds() + ownCount, opponentCount);
  }
  size_t featureCount() const { return size_t{ownCount} + opponentCount; }
  // The 32-bit units of the block: the words, then the kinds packed four
  // to a unit.
  static size_t blockUnits(size_t count) { return count + (count + 3) / 4; }

  int32_t target = 0;  // from the side to move's point of view

 private:
  const uint32_t* words() const { return block; }
  const uint8_t* kinds() const {
    return reinterpret_cast<const uint8_t*>(block + featureCount());
  }
  void release();

  uint32_t* block = nullptr;
  uint8_t ownCount = 0;  // a side has at most 16 pieces
  uint8_t opponentCount = 0;
  bool ownsBlock = false;  // false for none, or one of a store's pieces
};

// The blocks of a store's samples, laid end to end in large runs of pages
// of their own: a block costs its bytes alone, and when the store lets its
// samples go the pages go back to the system at once, where blocks of
// their own would stay as holes between the other types' samples.
class SamplePieces {
 public:
  SamplePieces() = default;
  ~SamplePieces() { clear(); }
  SamplePieces(const SamplePieces&) = delete;
  SamplePieces& operator=(const SamplePieces&) = delete;
  SamplePieces(SamplePieces&& other) noexcept { *this = std::move(other); }
  SamplePieces& operator=(SamplePieces&& other) noexcept;

  // Room for units 32-bit units, at most a run's.
  uint32_t* allocate(size_t units);
  void clear();
  // The bytes of the runs taken so far.
  size_t bytes() const { return runs.size() * runBytes; }
  static constexpr size_t runBytes = size_t{1} << 20;

 private:
  std::vector<uint32_t*> runs;
  size_t usedInLast = 0;  // units of the last run given out
};

// The samples of one position type, in the order they were added, with
// the growth of a standard growable array (twice the room when full). A
// sample assigned to a place of the store keeps a block of its own; one
// moved out of the store must not outlive it.
class SampleStore {
 public:
  using value_type = Sample;
  using const_iterator = std::vector<Sample>::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = std::vector<Sample>::const_reverse_iterator;

  SampleStore() = default;
  SampleStore(std::initializer_list<Sample> samples);
  template <typename Iterator>
  SampleStore(Iterator first, Iterator last) {
    for (; first != last; ++first) push_back(*first);
  }
  SampleStore(const SampleStore& other);
  SampleStore& operator=(const SampleStore& other);
  SampleStore(SampleStore&&) noexcept = default;
  SampleStore& operator=(SampleStore&&) noexcept = default;

  size_t size() const { return samples.size(); }
  bool empty() const { return samples.empty(); }
  // The samples of every rank, for a store shared out among ranks
  // (RankLink.h); size() otherwise.
  size_t sampleTotal() const { return shared ? sharedTotal : size(); }
  // The positions the samples of every rank stand for: two a sample with
  // mirror images.
  size_t positionCount() const {
    return withMirrorImages ? 2 * sampleTotal() : sampleTotal();
  }
  size_t capacity() const { return samples.capacity(); }
  void reserve(size_t count) { samples.reserve(count); }
  const Sample& operator[](size_t i) const { return samples[i]; }
  Sample& operator[](size_t i) { return samples[i]; }
  const Sample& front() const { return samples.front(); }
  const Sample& back() const { return samples.back(); }
  const Sample* data() const { return samples.data(); }
  const_iterator begin() const { return samples.begin(); }
  const_iterator end() const { return samples.end(); }
  const_reverse_iterator rbegin() const { return samples.rbegin(); }
  const_reverse_iterator rend() const { return samples.rend(); }

  void push_back(const Sample& sample) {
    samples.push_back(Sample(sample, pieces));
  }
  template <typename... Arguments>
  void emplace_back(Arguments&&... arguments) {
    push_back(Sample(std::forward<Arguments>(arguments)...));
  }
  const_iterator insert(const_iterator at, const Sample& sample) {
    return samples.insert(at, Sample(sample, pieces));
  }
  // The last sample goes; its block stays among the pieces until clear.
  void pop_back() { samples.pop_back(); }
  void assign(size_t count, const Sample& sample) {
    clear();
    for (size_t i = 0; i < count; ++i) push_back(sample);
  }
  // Removes every sample and gives their blocks back; the room for the
  // samples stays.
  void clear();
  // Removes every sample and gives all the store's memory back.
  void release() { *this = SampleStore(); }
  // The bytes the store holds: its room for samples and their blocks.
  size_t heapBytes() const {
    return samples.capacity() * sizeof(Sample) + pieces.bytes();
  }

  // Every sample stands for two positions: itself and, right after it,
  // its mirror image (the board mirrored left to right, every word as
  // marrowdale::model::mirroredWord gives it, the same target), which is
  // not stored. The pattern trees over such a store must hold every
  // pattern's mirror image; its fitting then ties the weights of each
  // pattern and its mirror image (Fitting.cpp), which fits the positions
  // and their images with half the samples.
  bool withMirrorImages = false;

  // A store shared out among ranks: this rank holds the samples from
  // shareBegin on among those of all ranks, sharedTotal in all. Set after
  // the harvest; clear() leaves the store unshared.
  bool shared = false;
  size_t shareBegin = 0;
  size_t sharedTotal = 0;

 private:
  std::vector<Sample> samples;
  SamplePieces pieces;
};

// The target as the objective reads it: in single precision.
inline double targetOf(const Sample& sample) {
  return static_cast<float>(sample.target);
}
