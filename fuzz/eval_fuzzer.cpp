// libFuzzer entry: FEN strings evaluated as marrowdale eval does.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runEvalTarget(data, size);
  return 0;
}
