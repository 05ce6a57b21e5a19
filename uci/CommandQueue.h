// Commands carried out one after another on a thread of their own, in the
// order they were given, so that whoever gives them never waits for one
// to end: the protocol's reader goes on reading while a search runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace marrowdale {

class CommandQueue {
 public:
  CommandQueue();   // starts the thread
  ~CommandQueue();  // as finish()
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Queues a command; one posted after finish() is dropped.
  void post(std::function<void()> command);
  // Waits up to `timeout` for every command posted so far to be carried
  // out; true when they are.
  bool waitUntilDone(std::chrono::milliseconds timeout);
  // Carries out every command queued, then ends the thread.
  void finish();

 private:
  void work();

  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>> commands;
  uint64_t posted = 0, done = 0;
  bool finishing = false;
  std::thread worker;
};

}  // namespace marrowdale
