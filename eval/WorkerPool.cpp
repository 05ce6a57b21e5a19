#include "eval/WorkerPool.h"

#include <chrono>
#include <system_error>

// How long a thread that waits for the team keeps looking before it
// sleeps. A fitting's passes follow one another within a fraction of a
// millisecond, and a sleeping thread takes longer than that to wake on a
// busy machine: workers woken late take no part (the pass is done by the
// others), so a team that sleeps between passes is a smaller team.
constexpr auto wakefulness = std::chrono::microseconds(200);

// Looks at `value` until it differs from `seen`, for the wakefulness at
// most; true when it does.
template <typename Number>
static bool watch(const std::atomic<Number>& value, Number seen) {
  const auto until = std::chrono::steady_clock::now() + wakefulness;
  for (uint32_t round = 0;; ++round) {
    if (value.load(std::memory_order_acquire) != seen) return true;
    if (round % 64 == 63 && std::chrono::steady_clock::now() > until)
      return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

size_t defaultThreadCount() {
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0) return 1;
  return hardware < maximumThreadCount ? hardware : maximumThreadCount;
}

std::optional<size_t> parseThreadCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t count = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    count = 10 * count + static_cast<size_t>(digit - '0');
    // Stops before a long run of digits can overflow.
    if (count > maximumThreadCount) return std::nullopt;
  }
  if (count == 0) return std::nullopt;
  return count;
}

WorkerPool::WorkerPool(size_t workers) {
  const size_t wanted = workers < 1 ? 1 : workers;
  threads.reserve(wanted - 1);
  for (size_t worker = 1; worker < wanted; ++worker) {
    try {
      threads.emplace_back([this, worker] { work(worker); });
    } catch (const std::system_error&) {
      break;
    }
  }
  workerCount = threads.size() + 1;
}

WorkerPool::~WorkerPool() {
  stopping.store(true);
  generation.fetch_add(1);
  generation.notify_all();
  for (std::thread& thread : threads) thread.join();
}

// The task is set before the opening, which publishes it to every worker
// that joins.
void WorkerPool::open() {
  inside.store(openFlag, std::memory_order_release);
  generation.fetch_add(1, std::memory_order_release);
  generation.notify_all();
}

// No worker joins once the task is closed; those inside finish their part
// and leave, the last one waking the caller.
void WorkerPool::close() {
  inside.fetch_and(~openFlag, std::memory_order_acq_rel);
  uint32_t left = inside.load(std::memory_order_acquire);
  while (left != 0) {
    if (!watch(inside, left)) inside.wait(left, std::memory_order_acquire);
    left = inside.load(std::memory_order_acquire);
  }
}

void WorkerPool::work(size_t worker) {
  uint64_t seen = 0;
  while (true) {
    if (!watch(generation, seen))
      generation.wait(seen, std::memory_order_acquire);
    seen = generation.load(std::memory_order_acquire);
    if (stopping.load()) return;
    // Joins the open task, if any; one closed already is left alone.
    uint32_t state = inside.load(std::memory_order_relaxed);
    bool joined = false;
    while ((state & openFlag) != 0 && !joined)
      joined = inside.compare_exchange_weak(state, state + 1,
                                            std::memory_order_acq_rel);
    if (!joined) continue;
    call(context, worker);
    if (inside.fetch_sub(1, std::memory_order_acq_rel) == 1)
      inside.notify_all();
  }
}
