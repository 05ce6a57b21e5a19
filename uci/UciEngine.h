// The UCI protocol on the reference search: lines of protocol text in,
// lines of answers out, and nothing more.
//
// Commands: uci, isready, ucinewgame, position startpos|fen ... [moves
// ...], go [wtime btime winc binc movestogo depth nodes movetime infinite
// ponder searchmoves ...], ponderhit, stop, quit, and setoption name
// EvalFile|Hash|Move Overhead|Ponder value ....
//
// The reader never waits: stop, ponderhit and quit are taken at once, and
// so is isready while a search runs or waits to run (readyok at once, as
// the protocol asks). Every other command is carried out in order on the
// engine's own thread, after the searches given before it: a position,
// ucinewgame or setoption given during a search waits for it to end, as
// stockfish's ucinewgame and setoption do, but the reader goes on reading,
// so that a stop or a quit after them is taken at once. (stockfish takes a
// position at once for its next go, and its reader waits out the other
// two.) quit and the end of the input end every search at once: each
// still answers its bestmove, the commands before them are carried out,
// and the engine ends.
//
// Each finished iteration is reported as "info depth seldepth score
// cp|mate nodes nps time pv", the answer as "bestmove" (with "ponder" when
// the line goes on); a position without a move as "info depth 0 score mate
// 0" (mated) or "info depth 0 score cp 0" (stalemate), then "bestmove
// 0000". An infinite search answers only after a stop; a pondering one
// only after a stop or a ponderhit, which puts it on the clock from then.
// Bad input (an unknown command or option, a malformed FEN, an illegal
// move, a number that is none) is reported on an "info string" line and
// changes nothing. GUIs' habits are taken: a FEN with move number 0, a
// promotion letter in upper case.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "marrowdale/GamePosition.h"
#include "search/Search.h"
#include "uci/CommandQueue.h"

namespace marrowdale {

class UciEngine {
 public:
  // Answers go to `write`, one line at a time without its line end, from
  // whichever thread has them (never two at once). A `nodeCap` above 0
  // bounds every search to that many nodes.
  UciEngine(std::string table, std::unique_ptr<Scorer> scorer,
            std::function<void(const std::string&)> write,
            uint64_t nodeCap = 0);
  ~UciEngine();  // as quit()
  UciEngine(const UciEngine&) = delete;
  UciEngine& operator=(const UciEngine&) = delete;

  // One line of input; never waits for a search. False once it was
  // "quit", which is quit().
  bool handle(std::string_view line);
  // Waits until every command given so far is carried out; an infinite or
  // pondering search is stopped, as a stop would.
  void finishCommands();
  // Ends every search given at once, carries out what was given before,
  // and ends the engine's thread: what quit and the end of input do.
  void quit();

 private:
  void say(const std::string& line);
  // Carried out on the engine's thread.
  void carryOut(std::string_view command, std::string_view arguments);
  void identify();
  void setOption(std::string_view arguments);
  void setPosition(std::string_view arguments);
  void go(std::string_view arguments, uint64_t number);
  SearchLimits searchLimits(std::string_view arguments);
  void answer(const SearchReport& found, GamePosition& position);
  void report(const SearchReport& iteration, const GamePosition& position);
  // Taken by the reader at once.
  void stop();
  void ponderhit();

  std::function<void(const std::string&)> write;
  std::mutex writing;

  // Owned by the engine's thread.
  std::string tableName;
  size_t hashMegabytes = defaultHashMegabytes;
  int64_t moveOverhead = defaultMoveOverhead;
  uint64_t nodeCap;
  std::unique_ptr<Search> search;
  GamePosition game = GamePosition::start();

  // The go commands, numbered from 1 as they are read, and what the
  // reader has said to them: a stop or a ponderhit reaches every go given
  // before it, running or still waiting to run.
  std::mutex state;
  std::condition_variable changed;
  uint64_t goGiven = 0, goAnswered = 0;
  uint64_t stopThrough = 0, ponderhitThrough = 0;
  bool lastGoPonders = false;
  uint64_t searching = 0;    // the go searching now, 0 for none
  bool searchWaits = false;  // it ends only when told (infinite, ponder)
  std::atomic<bool> stopNow{false}, ponderhitNow{false};

  CommandQueue commands;  // last: it ends first
};

}  // namespace marrowdale
