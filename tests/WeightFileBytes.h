// Weight files built byte by byte for the tests: little-endian words, a
// table as the utility writes it with hand-made nodes in one tree, and a
// chain of nodes of any depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace weight_file_bytes {

inline std::string wordsOf(const std::vector<uint32_t>& words) {
  std::string bytes;
  for (const uint32_t word : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(char((word >> (8 * i)) & 255));
  return bytes;
}

// A file as the utility writes it, with `nodes` (four words each) as the
// knight tree of type 9 and every other tree empty.
inline std::string tableWith(const std::vector<uint32_t>& nodes) {
  std::vector<uint32_t> words = {1};
  for (uint32_t kind = 0; kind < 6; ++kind) {
    words.insert(words.end(), {0, 0, kind});
    for (uint32_t type = 0; type < 14; ++type) {
      words.insert(words.end(), {0, 1, type});
      if (kind == 1 && type == 9)
        words.insert(words.end(), nodes.begin(), nodes.end());
    }
  }
  words.insert(words.end(), {0, 2});
  return wordsOf(words);
}

// Where the knight tree of type 9 begins: after the version, the pawn's
// kind item and its 14 type items, the knight's kind item and its type
// items 0 to 9.
constexpr size_t knightTree = 4 + 12 + 14 * 12 + 12 + 10 * 12;
constexpr uint32_t one = 0x3f800000;  // 1.0f

// A root {4} with the children {4, 17} and {4, 22}.
inline const std::vector<uint32_t> threeNodes = {1u << 4,
                                                 1u << 17 | 1u << 22,
                                                 one,
                                                 3,
                                                 1u << 4 | 1u << 17,
                                                 0,
                                                 one,
                                                 1,
                                                 1u << 4 | 1u << 22,
                                                 0,
                                                 one,
                                                 1};

// A chain of `levels` nodes, each the child of the one before.
inline std::vector<uint32_t> chain(uint32_t levels) {
  std::vector<uint32_t> nodes;
  for (uint32_t level = 0; level < levels; ++level)
    nodes.insert(nodes.end(),
                 {(2u << (level % 31)) - 1, 0, one, levels - level});
  return nodes;
}

}  // namespace weight_file_bytes
