#include "board/StartSquares.h"

bool StartSquares::assign(const Lists& lists) {
  size_t total = 0;
  for (const std::vector<int32_t>& squaresOfList : lists) {
    total += squaresOfList.size();
    for (int32_t square : squaresOfList)
      if (square < 0 || square >= 64) return false;
  }
  if (total > capacity) return false;
  size_t next = 0;
  for (size_t list = 0; list < listCount; ++list) {
    for (int32_t square : lists[list])
      squares[next++] = static_cast<int8_t>(square);
    ends[list] = static_cast<uint8_t>(next);
  }
  return true;
}

StartSquares::Lists StartSquares::lists() const {
  Lists result;
  for (size_t list = 0; list < listCount; ++list)
    result[list] = this->list(list);
  return result;
}

std::vector<int32_t> StartSquares::list(size_t index) const {
  const std::span<const int8_t> squaresOfList = (*this)[index];
  return std::vector<int32_t>(squaresOfList.begin(), squaresOfList.end());
}
