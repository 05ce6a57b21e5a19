// A UCI engine as a child process: started through /bin/sh, spoken to by
// lines on its standard input and heard on its standard output. The last
// lines it writes on its standard error are kept, to say why it failed.
// Every wait for an answer has a time limit, so that an engine that hangs
// or dies ends nothing but its game, and a write to an engine that has
// gone is a false result, never a SIGPIPE.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UciProcess {
 public:
  // Starts the command and runs the handshake ("uci" until "uciok", then
  // "isready" until "readyok"), within `timeout` each. Empty, with the
  // reason in `why`, when the command cannot be started or does not
  // answer as a UCI engine; an engine that ended is said to have, with its
  // status and its last words on standard error.
  static std::unique_ptr<UciProcess> start(const std::string& command,
                                           std::chrono::milliseconds timeout,
                                           std::string& why);
  // Says "quit", waits a moment, then kills the process if it still runs.
  ~UciProcess();
  UciProcess(const UciProcess&) = delete;
  UciProcess& operator=(const UciProcess&) = delete;

  // The engine's "id name", or the command when it gave none.
  const std::string& name() const { return engineName; }
  // The names of the options it offered in its handshake, in its order.
  const std::vector<std::string>& options() const { return optionNames; }

  // Sends one line; false when the engine no longer reads.
  bool send(const std::string& line);
  // The next line the engine writes, without its line end; none when the
  // time runs out or the engine has closed its output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Reads lines until one that begins with `word` (as a whole word);
  // false on a timeout or the end of the output.
  bool waitFor(const std::string& word, std::chrono::milliseconds timeout);
  // Whether the engine has closed its standard output (it has ended).
  bool outputClosed() const { return ended; }
  // Closes the engine's standard input, as a GUI that dies does.
  void closeInput();
  // Waits up to `timeout` for the process to end: its exit status, or 128
  // and the signal's number when a signal ended it; none while it runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // How it ended, once it has, and the last line it wrote on standard
  // error: "it ended with status 3, saying: ...".
  std::string lastWords();

 private:
  UciProcess() = default;
  // Reads what standard output and standard error have, waiting up to
  // `timeout` for either; false when neither had anything.
  bool readSome(std::chrono::milliseconds timeout);

  pid_t pid = -1;
  int input = -1;         // the engine's standard input
  int output = -1;        // its standard output
  int errors = -1;        // its standard error
  std::string pending;    // read and not yet returned as lines
  std::string errorTail;  // the end of what it wrote on standard error
  bool ended = false;     // its standard output is closed
  std::optional<int> status;
  std::string engineName;
  std::vector<std::string> optionNames;
};
