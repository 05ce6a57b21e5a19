// The machine's memory bandwidth as a streaming sum: every worker of a team
// adds up its own consecutive part of one large array of 64-bit words, read
// once per round, so that the bytes of visit lists the fitting reads a
// second can be set beside the bytes a second the memory gives. Prints one
// "name: value" line per figure.
//
//   stream_bench [--threads N] [--megabytes M] [--rounds R]
//
// The array (default 2048 MB, far past any cache) is written before the
// first round; each round is timed whole, the team's start and end
// included, and the median round is reported.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/ThreadOption.h"
#include "eval/WorkerPool.h"

int main(int argc, char** argv) {
  size_t threads = 1;
  size_t megabytes = 2048;
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--threads" && i + 1 < argc) {
      const std::optional<size_t> count =
          benchThreadCount("stream_bench", argv[++i]);
      if (!count) return 2;
      threads = *count;
    } else if (argument == "--megabytes" && i + 1 < argc) {
      megabytes = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: stream_bench [--threads N] [--megabytes M] "
                   "[--rounds R]\n");
      return 2;
    }
  }
  WorkerPool team(threads);
  const size_t count = megabytes * 1000000 / sizeof(uint64_t);
  std::vector<uint64_t> numbers(count);
  // Written by the team, part by part as they will be read.
  team.forEachPart(team.size(), [&](size_t, size_t share) {
    const ShareRange part = shareOf(count, share, team.size());
    for (size_t i = part.begin; i < part.end; ++i)
      numbers[i] = i * 0x9E3779B97F4A7C15ull;
  });
  std::vector<uint64_t> sums(team.size() * 8, 0);
  std::vector<double> seconds;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    team.forEachPart(team.size(), [&](size_t, size_t share) {
      const ShareRange part = shareOf(count, share, team.size());
      uint64_t lanes[4] = {};
      size_t i = part.begin;
      for (; i + 4 <= part.end; i += 4) {
        lanes[0] += numbers[i];
        lanes[1] += numbers[i + 1];
        lanes[2] += numbers[i + 2];
        lanes[3] += numbers[i + 3];
      }
      for (; i < part.end; ++i) lanes[0] += numbers[i];
      sums[share * 8] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    });
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  uint64_t total = 0;
  for (const uint64_t sum : sums) total += sum;
  std::printf("threads: %zu\nbytes: %zu\nround s: %.6f\nbytes per s: %.0f\n",
              team.size(), count * sizeof(uint64_t), median,
              static_cast<double>(count * sizeof(uint64_t)) / median);
  std::printf("checksum: %llu\n", static_cast<unsigned long long>(total));
  return 0;
}
