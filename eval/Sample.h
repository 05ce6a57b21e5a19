// One harvested training position, reduced to what the evaluation reads:
// a configuration word and a kind per piece of both sides, and a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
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

// All samples of all games stay in memory at once, so a sample keeps its
// pieces in one block of its own: every word (own side first), then every
// kind, 5 bytes a piece. It is a value type: a copy owns a block of its own.
class Sample {
 public:
  Sample() = default;
  Sample(std::span<const PieceFeature> own,
         std::span<const PieceFeature> opponent, int32_t target);
  Sample(const Sample& other);
  Sample& operator=(const Sample& other);
  Sample(Sample&&) noexcept = default;
  Sample& operator=(Sample&&) noexcept = default;

  // The pieces of the side to move, king first, then its list order.
  FeatureList ownFeatures() const {
    return FeatureList(words(), kinds(), ownCount);
  }
  // The other side's pieces in the same order.
  FeatureList opponentFeatures() const {
    return FeatureList(words() + ownCount, kinds() + ownCount,
                       opponentCount);
  }
  size_t featureCount() const { return size_t{ownCount} + opponentCount; }

  int32_t target = 0;  // from the side to move's point of view

 private:
  // Words in 32-bit units, then the kinds packed four to a unit.
  static size_t blockUnits(size_t count) { return count + (count + 3) / 4; }
  const uint32_t* words() const { return block.get(); }
  const uint8_t* kinds() const {
    return reinterpret_cast<const uint8_t*>(block.get() + featureCount());
  }

  std::unique_ptr<uint32_t[]> block;
  uint8_t ownCount = 0;  // a side has at most 16 pieces
  uint8_t opponentCount = 0;
};

using SampleStore = std::vector<Sample>;

// The target as the objective reads it: in single precision.
inline double targetOf(const Sample& sample) {
  return static_cast<float>(sample.target);
}
