#include "eval/WorkerPool.h"

#include <system_error>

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
  const auto count = static_cast<std::ptrdiff_t>(workerCount);
  started = std::make_unique<std::barrier<>>(count);
  finished = std::make_unique<std::barrier<>>(count);
  ready.store(true, std::memory_order_release);
  ready.notify_all();
}

WorkerPool::~WorkerPool() {
  if (workerCount == 1) return;
  stopping = true;
  started->arrive_and_wait();
  for (std::thread& thread : threads) thread.join();
}

void WorkerPool::work(size_t worker) {
  ready.wait(false, std::memory_order_acquire);
  while (true) {
    started->arrive_and_wait();
    if (stopping) return;
    call(context, worker);
    finished->arrive_and_wait();
  }
}
