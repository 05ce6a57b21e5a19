// The samples the pattern trees' frequency test draws, with the words of
// one piece kind gathered draw by draw.
//
// The test's generator restarts for every pattern, so every pattern of a
// type is judged on the same draws: gathering the drawn words once per
// kind leaves each test a run over packed words. A pattern is frequent
// when the absolute net counts over all the draws add up to the minimum,
// since the running total only grows, stopping early changes nothing but
// the work; so a sample drawn several times is kept once, with the number
// of times it was drawn, and counts that often.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "eval/Sample.h"

class FrequencyDraws {
 public:
  // The first maxDraws draws of the generator over the store's positions
  // (none for an empty store), each with the words of the kind's own
  // pieces and then of its opponent pieces: a mirror image's words are
  // those of its sample mirrored.
  FrequencyDraws(const SampleStore& store, int32_t kind, int32_t maxDraws);

  // Draws to be given their words one by one (add), in draw order.
  explicit FrequencyDraws(int32_t kind) : drawnKind(kind) {}

  // The positions the first maxDraws draws over `positions` pick, each
  // once, in the order of its first draw, with how often it is drawn.
  struct Drawn {
    uint32_t position;
    int32_t times;
  };
  static std::vector<Drawn> drawnPositions(size_t positions, int32_t maxDraws);
  // Appends the words of the kind's own pieces and of its opponent pieces
  // in a position of the store (of its sample, mirrored for an image).
  static void wordsOf(const SampleStore& store, size_t position, int32_t kind,
                      std::vector<uint32_t>& own,
                      std::vector<uint32_t>& opponent);
  // The next drawn position: the words of the kind's pieces on either
  // side, and how often it was drawn.
  void add(std::span<const uint32_t> own, std::span<const uint32_t> opponent,
           int32_t drawn);

  int32_t kind() const { return drawnKind; }
  // The distinct samples drawn.
  size_t drawnSamples() const { return ownEnds.size(); }

  // True as soon as the summed absolute net counts of the pattern (own
  // pieces of the kind holding every bit, minus such opponent pieces)
  // reach minCount; false when the draws run out first.
  bool isFrequent(uint32_t pattern, int32_t minCount) const;

 private:
  int32_t drawnKind;
  std::vector<uint32_t> words;    // per drawn sample: own words, then other
  std::vector<uint32_t> ownEnds;  // per drawn sample: where its own end
  std::vector<uint32_t> ends;     // per drawn sample: where its words end
  std::vector<int32_t> times;     // per drawn sample: how often it was drawn
};
