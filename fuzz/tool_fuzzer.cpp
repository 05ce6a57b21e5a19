// libFuzzer entry: the companion tool on a weight file or a PGN file.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runToolTarget(data, size);
  return 0;
}
