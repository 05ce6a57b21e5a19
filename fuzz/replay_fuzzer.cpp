// libFuzzer entry: games and token streams replayed on the board.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runReplayTarget(data, size);
  return 0;
}
