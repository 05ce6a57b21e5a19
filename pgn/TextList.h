// Texts kept end to end in one buffer: a game's tag texts or its tokens.
// A game that keeps its text keeps it as long as its store, so a text
// costs its bytes and where it ends, in as few bytes as the list's length
// allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

class TextList {
 public:
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    Iterator(const TextList* list, size_t index) : list(list), index(index) {}
    std::string_view operator*() const { return (*list)[index]; }
    std::string_view operator[](difference_type n) const {
      return (*list)[index + static_cast<size_t>(n)];
    }
    Iterator& operator++() { return *this += 1; }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    Iterator& operator--() { return *this -= 1; }
    Iterator operator--(int) {
      Iterator before = *this;
      --*this;
      return before;
    }
    Iterator& operator+=(difference_type n) {
      index += static_cast<size_t>(n);
      return *this;
    }
    Iterator& operator-=(difference_type n) {
      index -= static_cast<size_t>(n);
      return *this;
    }
    friend Iterator operator+(Iterator it, difference_type n) {
      return it += n;
    }
    friend Iterator operator+(difference_type n, Iterator it) {
      return it += n;
    }
    friend Iterator operator-(Iterator it, difference_type n) {
      return it -= n;
    }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.index) -
             static_cast<difference_type>(b.index);
    }
    bool operator==(const Iterator& other) const {
      return index == other.index;
    }
    auto operator<=>(const Iterator& other) const {
      return index <=> other.index;
    }

   private:
    const TextList* list = nullptr;
    size_t index = 0;
  };

  TextList() = default;
  TextList(std::initializer_list<std::string_view> texts);

  size_t size() const { return ends.size() / width; }
  bool empty() const { return ends.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : endOf(i - 1);
    return std::string_view(text.data() + begin, endOf(i) - begin);
  }
  std::string_view back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  void push_back(std::string_view item);
  // Appends to the text being formed, which closeText then ends: lets a
  // reader build a text in place without a copy.
  std::string& openText() { return text; }
  void closeText();
  void clear();
  // The bytes held beyond the list's own (short texts are kept inside it).
  size_t heapBytes() const {
    auto held = [](const std::string& part) {
      return part.capacity() > std::string().capacity() ? part.capacity() + 1
                                                        : 0;
    };
    return held(text) + held(ends);
  }

  bool operator==(const TextList& other) const {
    return text == other.text && size() == other.size() &&
           std::equal(begin(), end(), other.begin());
  }

 private:
  size_t endOf(size_t i) const {
    const unsigned char* at =
        reinterpret_cast<const unsigned char*>(ends.data()) + i * width;
    size_t end = 0;
    for (size_t byte = width; byte-- > 0;) end = end << 8 | at[byte];
    return end;
  }
  void appendEnd(size_t end);

  std::string text;  // every text, end to end
  std::string ends;  // where each text ends, little-endian, width bytes each
  uint8_t width = 2;
};
