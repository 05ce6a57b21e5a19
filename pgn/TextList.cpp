// The ends of the texts are kept in 2 bytes each while the texts fit in
// 64 KiB, as nearly all games do, and widened once when they grow past it.
#include "pgn/TextList.h"

#include <algorithm>

// The largest end a width can hold.
static size_t widthLimit(uint8_t width) {
  return width >= sizeof(size_t) ? SIZE_MAX : (size_t{1} << (8 * width)) - 1;
}

TextList::TextList(std::initializer_list<std::string_view> texts) {
  for (std::string_view item : texts) push_back(item);
}

void TextList::push_back(std::string_view item) {
  text.append(item);
  closeText();
}

void TextList::closeText() { appendEnd(text.size()); }

void TextList::appendEnd(size_t end) {
  if (end > widthLimit(width)) {
    // Widen every end kept so far.
    const uint8_t wider = end > widthLimit(4) ? 8 : 4;
    std::string widened;
    widened.reserve(ends.size() / width * wider + wider);
    for (size_t i = 0; i < size(); ++i) {
      const size_t kept = endOf(i);
      for (uint8_t byte = 0; byte < wider; ++byte)
        widened.push_back(static_cast<char>(kept >> (8 * byte) & 0xff));
    }
    ends.swap(widened);
    width = wider;
  }
  for (uint8_t byte = 0; byte < width; ++byte)
    ends.push_back(static_cast<char>(end >> (8 * byte) & 0xff));
}

void TextList::clear() {
  text.clear();
  ends.clear();
  width = 2;
}
