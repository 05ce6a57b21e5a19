// The learning's worker threads: a fixed team that runs one task at a time,
// its parts shared out among the workers, and the thread count a learning
// is given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

// --- The thread count ----------------------------------------------------

// The most threads a learning takes.
constexpr size_t maximumThreadCount = 1024;
// How a valid count is written, for messages that refuse one.
constexpr const char* threadCountRule = "a whole number from 1 to 1024";

// The count when none is asked for: the machine's hardware threads, 1 where
// the machine does not say.
size_t defaultThreadCount();

// A thread count as written on a command line: decimal digits only (no
// sign, no blanks, nothing after them) naming 1 to maximumThreadCount.
// Anything else gives no count.
std::optional<size_t> parseThreadCount(std::string_view text);

// --- The team -------------------------------------------------------------

// The workers are started once and wait between tasks, so that the many
// short passes of a fitting (a few milliseconds each, thousands a run) do
// not pay for starting threads. A task is a list of parts that the workers
// take one after the other as they come free; the calling thread takes
// parts too, and a worker that the system holds back (on a machine busy
// with other work) simply takes none, so no pass waits for a worker to be
// woken.
class WorkerPool {
 public:
  // A team of `workers` (at least 1), the thread that calls forEachPart
  // being worker 0; the others are started here. Where the system cannot
  // start that many threads (under an address-space limit, say), the team
  // is the threads it could start: a smaller team gives the same results.
  explicit WorkerPool(size_t workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t size() const { return workerCount; }

  // Runs work(worker, part) once for every part 0 to count - 1 and returns
  // when all are done. `worker` (0 to size() - 1) names the thread running
  // the part: no two parts run at once with the same worker number, so it
  // may pick scratch of that worker's own. Everything written before the
  // call is seen by the work, and everything the work wrote is seen after
  // it. The work must not throw and must not call forEachPart.
  template <typename Work>
  void forEachPart(size_t count, Work&& work) {
    if (workerCount == 1) {
      for (size_t part = 0; part < count; ++part) work(size_t{0}, part);
      return;
    }
    auto takeParts = [&](size_t worker) {
      for (size_t part = nextPart++; part < count; part = nextPart++)
        work(worker, part);
    };
    using Take = decltype(takeParts);
    context = &takeParts;
    call = [](void* context, size_t worker) {
      (*static_cast<Take*>(context))(worker);
    };
    nextPart.store(0, std::memory_order_relaxed);
    open();
    takeParts(size_t{0});
    close();
  }

 private:
  void open();
  void close();
  void work(size_t worker);

  // `inside` counts the workers running the task, with openFlag set while
  // workers may still join it.
  static constexpr uint32_t openFlag = 1u << 31;

  size_t workerCount = 1;
  void* context = nullptr;
  void (*call)(void*, size_t) = nullptr;
  std::atomic<size_t> nextPart = 0;
  std::atomic<uint32_t> inside = 0;
  std::atomic<uint64_t> generation = 0;  // wakes the workers
  std::atomic<bool> stopping = false;
  std::vector<std::thread> threads;
};

// The part [begin, end) of `count` items that share `share` of `shares`
// gets when they are cut into nearly equal consecutive parts.
struct ShareRange {
  size_t begin;
  size_t end;
};
inline ShareRange shareOf(size_t count, size_t share, size_t shares) {
  return ShareRange{count * share / shares, count * (share + 1) / shares};
}
