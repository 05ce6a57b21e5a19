// Commands carried out on a thread of their own (CommandQueue.h).
#include "uci/CommandQueue.h"

namespace marrowdale {

// The thread may enter work() while the constructor is still running; worker is declared last, so
// the mutex, deque and counts it uses are built by then.
CommandQueue::CommandQueue() : worker([this] { work(); }) {}

CommandQueue::~CommandQueue() { finish(); }

void CommandQueue::post(std::function<void()> command) {
  std::lock_guard<std::mutex> guard(lock);
  if (finishing) return;
  commands.push_back(std::move(command));
  ++posted;
  changed.notify_all();
}

bool CommandQueue::waitUntilDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock);
  // posted is read again at each wake, so commands posted during the wait must be done too.
  return changed.wait_for(guard, timeout, [this] { return done == posted; });
}

void CommandQueue::finish() {
  {
    std::lock_guard<std::mutex> guard(lock);
    finishing = true;
    changed.notify_all();
  }
  if (worker.joinable()) worker.join();
}

void CommandQueue::work() {
  std::unique_lock<std::mutex> guard(lock);
  while (true) {
    changed.wait(guard, [this] { return finishing || !commands.empty(); });
    if (commands.empty()) return;  // finishing, and nothing left
    std::function<void()> command = std::move(commands.front());
    commands.pop_front();
    guard.unlock();
    command();
    guard.lock();
    // Counted only once the command has returned: an empty deque alone may mean that the last one
    // still runs.
    ++done;
    changed.notify_all();
  }
}

}  // namespace marrowdale
