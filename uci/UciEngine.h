// The UCI protocol on the reference search: lines of protocol text in,
// lines of answers out, and nothing more.
//
// Commands: uci, isready, ucinewgame, position startpos|fen ... [moves
// ...], go [wtime btime winc binc movestogo depth nodes movetime
// infinite], stop, quit, and setoption name EvalFile|Hash value .... The
// search runs on a thread of its own, so that isready, stop and quit are
// answered while it runs; every other command first waits for it to end
// (and ends an infinite one, which would wait for a stop). Each finished
// iteration is reported as "info depth seldepth score cp|mate nodes nps time
// pv", the answer as "bestmove" (with "ponder" when the line goes on). Bad
// input (an unknown command or option, a malformed FEN, an illegal move, a
// number that is none) is reported on an "info string" line and changes
// nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "marrowdale/GamePosition.h"
#include "search/Search.h"

namespace marrowdale {

class UciEngine {
 public:
  // Answers go to `write`, one line at a time without its line end, from
  // whichever thread has them (never two at once). A `nodeCap` above 0
  // bounds every search to that many nodes.
  UciEngine(std::string table, std::unique_ptr<Scorer> scorer,
            std::function<void(const std::string&)> write,
            uint64_t nodeCap = 0);
  ~UciEngine();  // ends a search under way
  UciEngine(const UciEngine&) = delete;
  UciEngine& operator=(const UciEngine&) = delete;

  // One line of input; false once it was "quit".
  bool handle(std::string_view line);
  // Waits for a search under way to end; ends an infinite one, as the end
  // of the input does.
  void waitForSearch();

  static constexpr size_t defaultHash = 16;  // MiB
  static constexpr size_t largestHash = 4096;

 private:
  void say(const std::string& line);
  void identify();
  void setOption(std::string_view arguments);
  void setPosition(std::string_view arguments);
  void go(std::string_view arguments);
  void stopSearch();
  void report(const SearchReport& report);

  std::function<void(const std::string&)> write;
  std::mutex writing;
  std::string tableName;
  size_t hashMegabytes = defaultHash;
  uint64_t nodeCap;
  std::unique_ptr<Search> search;
  GamePosition game = GamePosition::start();

  // The search under way.
  std::thread worker;
  std::atomic<bool> stopRequested{false};
  bool infinite = false;
  std::mutex waiting;
  std::condition_variable stopped;
};

}  // namespace marrowdale
