// A UCI engine as a child process: started through /bin/sh, spoken to by
// lines on its standard input and heard on its standard output (its
// standard error goes to /dev/null). Every wait for an answer has a time
// limit, so that an engine that hangs or dies ends nothing but its game.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class UciProcess {
 public:
  // Starts the command and runs the handshake ("uci" until "uciok", then
  // "isready" until "readyok"), within `timeout` each. Empty, with the
  // reason in `why`, when the command cannot be started or does not
  // answer as a UCI engine.
  static std::unique_ptr<UciProcess> start(const std::string& command,
                                           std::chrono::milliseconds timeout,
                                           std::string& why);
  // Says "quit", waits a moment, then kills the process if it still runs.
  ~UciProcess();
  UciProcess(const UciProcess&) = delete;
  UciProcess& operator=(const UciProcess&) = delete;

  // The engine's "id name", or the command when it gave none.
  const std::string& name() const { return engineName; }

  // Sends one line; false when the engine no longer reads.
  bool send(const std::string& line);
  // The next line the engine writes, without its line end; none when the
  // time runs out or the engine has closed its output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Reads lines until one that begins with `word` (as a whole word);
  // false on a timeout or the end of the output.
  bool waitFor(const std::string& word, std::chrono::milliseconds timeout);

 private:
  UciProcess() = default;
  pid_t pid = -1;
  int input = -1;       // the engine's standard input
  int output = -1;      // its standard output
  std::string pending;  // read and not yet returned as lines
  bool ended = false;
  std::string engineName;
};
