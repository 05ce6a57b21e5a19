// libFuzzer entry: network.dat over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runNetworkTarget(data, size);
  return 0;
}
