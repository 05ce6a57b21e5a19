// The learning's worker threads: a fixed team that runs one task at a time,
// every worker on its own share of it, and the thread count a learning is
// given.
#pragma once

#include <atomic>
#include <barrier>
#include <cstddef>
#include <memory>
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
// short passes of a fitting (a few milliseconds each, thousands a run)
// neither pay for starting threads nor lose what each worker's core keeps
// in its caches of its own share from one pass to the next: a worker keeps
// its number, and with it its share, for the team's whole life.
class WorkerPool {
 public:
  // A team of `workers` (at least 1), the thread that calls run being
  // worker 0; the others are started here. Where the system cannot start
  // that many threads (under an address-space limit, say), the team is
  // the threads it could start: a smaller team gives the same results.
  explicit WorkerPool(size_t workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t size() const { return workerCount; }

  // Runs task(worker) once on every worker, 0 to size() - 1, and returns
  // when all of them have finished. Everything written before the call is
  // seen by every worker, and everything the workers wrote is seen after
  // it. The task must not throw and must not call run.
  template <typename Task>
  void run(Task&& task) {
    if (workerCount == 1) {
      task(size_t{0});
      return;
    }
    using Plain = std::remove_reference_t<Task>;
    context = const_cast<void*>(static_cast<const void*>(&task));
    call = [](void* context, size_t worker) {
      (*static_cast<Plain*>(context))(worker);
    };
    started->arrive_and_wait();
    task(size_t{0});
    finished->arrive_and_wait();
  }

 private:
  void work(size_t worker);

  size_t workerCount = 1;
  // Made once every thread is started, for as many as were; the threads
  // wait for `ready` before they touch them.
  std::atomic<bool> ready = false;
  std::unique_ptr<std::barrier<>> started;
  std::unique_ptr<std::barrier<>> finished;
  void* context = nullptr;
  void (*call)(void*, size_t) = nullptr;
  bool stopping = false;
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
