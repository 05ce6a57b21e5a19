// The text of a PGN file on its way to the game reader, tested for binary
// bytes as it passes: a PGN file is text, and a NUL byte among its first
// bytes, which text never has and the headers of binary files (weight
// files, pictures, the data of a packer the reader does not know) nearly
// always have, shows that it is none.
#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

// How far into a text the test for binary bytes looks, as version control
// and diff tools judge it: far enough for any binary header, and a text
// file with a stray NUL byte further on is still read.
constexpr size_t binaryTestBytes = 8000;

class CheckedText : public std::streambuf {
 public:
  // Passes on the text of `text`; with `copy`, a copy of all of it passed
  // is kept there too.
  explicit CheckedText(std::streambuf& text, std::string* copy = nullptr)
      : text(text), copy(copy) {}
  // Where the first NUL byte among the first binaryTestBytes stands, once
  // the text has reached it: the text ends before it.
  std::optional<size_t> nulAt() const { return nul; }
  // Why the text is no PGN text ("not a PGN file: binary data (a NUL byte
  // at byte 17)"); empty while no NUL byte was met.
  std::string binaryFault() const;

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;

 private:
  std::streambuf& text;
  std::string* copy;
  std::optional<size_t> nul;
  size_t seen = 0;  // bytes of the text passed on
  char chunk[1 << 16];
};
