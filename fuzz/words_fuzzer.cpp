// libFuzzer entry: positions on the board and legal moves from them,
// described by the board and by the evaluator library.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runWordsTarget(data, size);
  return 0;
}
