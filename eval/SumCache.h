// Direct-mapped cache of tree sums keyed by configuration word.
#pragma once

#include <cstdint>

struct SumCacheEntry {
  uint32_t word;  // 0 marks an empty entry: no configuration word is 0
  float sum;
};

struct SumCache {
  static constexpr int32_t size = 65536;
  static uint32_t indexOf(uint32_t word) {
    return (word >> 16) ^ (word & 65535u);
  }
  void clear();
  SumCacheEntry entries[size];
};
