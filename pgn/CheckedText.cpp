// The test for binary bytes, on the text as it passes.
#include "pgn/CheckedText.h"

#include <algorithm>
#include <cstring>

std::string CheckedText::binaryFault() const {
  if (!nul) return "";
  return "not a PGN file: binary data (a NUL byte at byte " +
         std::to_string(*nul) + ")";
}

CheckedText::int_type CheckedText::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (nul) return traits_type::eof();
  const std::streamsize count = text.sgetn(chunk, sizeof chunk);
  if (count <= 0) return traits_type::eof();
  const size_t size = static_cast<size_t>(count);
  if (seen < binaryTestBytes) {
    const size_t tested = std::min(size, binaryTestBytes - seen);
    const void* found = std::memchr(chunk, '\0', tested);
    if (found != nullptr) {
      nul = seen + static_cast<size_t>(static_cast<const char*>(found) - chunk);
      return traits_type::eof();
    }
  }
  seen += size;
  if (copy != nullptr) copy->append(chunk, size);
  setg(chunk, chunk, chunk + size);
  return traits_type::to_int_type(*gptr());
}

// Past the bytes the test looks at, and with no copy to keep, the text
// goes to the reader straight from its source, without a second copy.
std::streamsize CheckedText::xsgetn(char* bytes, std::streamsize count) {
  if (gptr() == egptr() && !nul && seen >= binaryTestBytes && copy == nullptr)
    return text.sgetn(bytes, count);
  return std::streambuf::xsgetn(bytes, count);
}
