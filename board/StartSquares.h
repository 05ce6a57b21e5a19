// The pieces of a start position: twelve lists of squares, indexed
// 6 * colour + start-list kind (0 pawn, 1 rook, 2 bishop, 3 knight,
// 4 queen, 5 king), each in FEN reading order. Every game keeps one for
// the whole run, so the lists share one small block inside the object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class StartSquares {
 public:
  static constexpr size_t listCount = 12;
  // A position the board can hold has at most sixteen pieces a colour.
  static constexpr size_t capacity = 32;
  // The lists while they are being filled, before they are checked.
  using Lists = std::array<std::vector<int32_t>, listCount>;

  std::span<const int8_t> operator[](size_t list) const {
    const size_t begin = list == 0 ? 0 : ends[list - 1];
    return std::span<const int8_t>(squares.data() + begin, ends[list] - begin);
  }
  // Takes the lists over; false (and nothing kept) when they hold more
  // squares than the block can, or a square outside the board.
  bool assign(const Lists& lists);
  Lists lists() const;
  std::vector<int32_t> list(size_t index) const;
  void clear() { ends.fill(0); }

  bool operator==(const StartSquares& other) const {
    return lists() == other.lists();
  }

 private:
  std::array<int8_t, capacity> squares{};
  std::array<uint8_t, listCount> ends{};  // where each list ends
};
