// The benchmarks' --threads N, read as the utility reads it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

#include "eval/WorkerPool.h"

// The count written in `text`; none after a line on standard error that
// names the program when it is not a valid count.
inline std::optional<size_t> benchThreadCount(const char* program,
                                              const char* text) {
  const std::optional<size_t> count = parseThreadCount(text);
  if (!count)
    std::fprintf(stderr, "%s: --threads must be %s\n", program,
                 threadCountRule);
  return count;
}
