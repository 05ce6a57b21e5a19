// libFuzzer entry: the game reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runLoadTarget(data, size);
  return 0;
}
