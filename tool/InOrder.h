// Work in parts on several threads, its results taken in the order the
// parts were made: the tool's bulk evaluations give the answers of any
// thread count in input order, with the same values.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Makes parts with make(part) (false when there are no more) and takes
// them with take(part), both on the calling thread, in order; between
// the two, work(part, worker) runs on one of `threads` workers (worker 0
// to threads - 1; on the calling thread alone for one). At most a few
// parts per worker are on their way at once, so that memory stays bounded
// however long the input. An exception in work ends the run and is thrown
// again here, after the workers have stopped.
template <typename Part, typename Make, typename Work, typename Take>
void runInOrder(size_t threads, Make&& make, Work&& work, Take&& take) {
  if (threads <= 1) {
    Part part;
    while (make(part)) {
      work(part, size_t{0});
      take(part);
      part = Part();
    }
    return;
  }
  enum class State { free, made, working, done };
  struct Slot {
    Part part;
    State state = State::free;
  };
  const size_t count = 4 * threads;
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t made = 0;   // parts made so far: the next goes to made % count
  size_t taken = 0;  // parts taken so far: the next is taken % count
  bool ending = false;
  std::exception_ptr failure;

  auto worker = [&](size_t number) {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      Slot* next = nullptr;
      changed.wait(lock, [&] {
        if (ending) return true;
        for (size_t i = taken; i < made; ++i)
          if (slots[i % count].state == State::made) {
            next = &slots[i % count];
            return true;
          }
        return false;
      });
      if (next == nullptr) return;
      next->state = State::working;
      lock.unlock();
      try {
        work(next->part, number);
      } catch (...) {
        lock.lock();
        if (!failure) failure = std::current_exception();
        ending = true;
        changed.notify_all();
        return;
      }
      lock.lock();
      next->state = State::done;
      changed.notify_all();
    }
  };

  std::vector<std::thread> workers;
  auto stop = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ending = true;
    }
    changed.notify_all();
    for (std::thread& thread : workers) thread.join();
  };
  try {
    for (size_t number = 0; number < threads; ++number)
      workers.emplace_back(worker, number);
    bool more = true;
    while (true) {
      // Make parts while there is room, then take the oldest when done.
      std::unique_lock<std::mutex> lock(mutex);
      if (failure) break;
      if (more && made - taken < count) {
        Slot& slot = slots[made % count];
        lock.unlock();
        more = make(slot.part);
        lock.lock();
        if (more) {
          slot.state = State::made;
          ++made;
          changed.notify_all();
        }
        continue;
      }
      if (taken == made) break;
      Slot& oldest = slots[taken % count];
      changed.wait(lock,
                   [&] { return failure || oldest.state == State::done; });
      if (failure) break;
      lock.unlock();
      take(oldest.part);
      oldest.part = Part();
      lock.lock();
      oldest.state = State::free;
      ++taken;
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  if (failure) std::rethrow_exception(failure);
}
