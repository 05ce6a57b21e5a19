// libFuzzer entry: random protocol text for the UCI engine.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runUciTarget(data, size);
  return 0;
}
