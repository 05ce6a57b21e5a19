// A UCI engine as a child process (UciProcess.h).
#include "match/UciProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Runs an engine behind three pipes and turns its output into lines. start spawns it and goes
// through the handshake; after that, send writes commands, while readLine and waitFor take lines
// from a buffer that readSome fills. readSome polls standard output and standard error together,
// so the error tail grows while answers are awaited. waitForExit reaps the process and keeps its
// status, which lastWords puts into words and the destructor relies on before it kills.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What is kept of an engine's standard error.
constexpr size_t errorTailBytes = 4096;

// The word must end the line or be followed by a blank: "uciok" matches "uciok" and "uciok x", but
// not "uciokay".
bool startsWithWord(const std::string& line, const std::string& word) {
  return line.compare(0, word.size(), word) == 0 &&
         (line.size() == word.size() || line[word.size()] == ' ' ||
          line[word.size()] == '\t');
}

milliseconds leftUntil(Clock::time_point end) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(end - Clock::now()));
}

// Writes all of `text`, with SIGPIPE held back on this thread only: a
// write to an engine that has gone gives EPIPE, and the signal it raised
// is taken off again, so that neither the process nor its other threads
// see it.
bool writeAll(int descriptor, const std::string& text) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigset_t pendingBefore;
  // A SIGPIPE already pending before the write belongs to someone else and must stay pending, so
  // it is noted here and checked before one is taken off.
  sigpending(&pendingBefore);
  size_t written = 0;
  bool broken = false;
  while (written < text.size()) {
    // A pipe may accept only part of the text, so the loop goes on from the bytes already written.
    const ssize_t n =
        write(descriptor, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    written += size_t(n);
  }
  if (broken && !sigismember(&pendingBefore, SIGPIPE)) {
    // A zero wait takes the pending signal if there is one and returns at once if not.
    const timespec none = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written == text.size();
}

}  // namespace

std::unique_ptr<UciProcess> UciProcess::start(const std::string& command,
                                              milliseconds timeout,
                                              std::string& why) {
  int pipes[3][2];  // standard input, output and error
  for (int i = 0; i < 3; ++i) {
    // Close-on-exec keeps these ends out of other children. An engine started later that inherited
    // a write end would hold the pipe open, and the end of this engine's output would not be seen.
    // The copies dup2 makes on 0, 1 and 2 do not carry the flag.
    if (pipe2(pipes[i], O_CLOEXEC) == 0) continue;
    why = std::string("no pipe: ") + std::strerror(errno);
    for (int j = 0; j < i; ++j) close(pipes[j][0]), close(pipes[j][1]);
    return nullptr;
  }
  // The child's standard streams are the pipes' other ends; the spawn
  // runs no code of ours between fork and exec, so it is safe while other
  // threads run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes[0][0], 0);
  posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipes[2][1], 2);
  // exec lets a simple command replace the shell, so that pid, and with it the kill and the exit
  // status, is the engine's own.
  const std::string script = "exec " + command;
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(script.c_str()), nullptr};
  std::unique_ptr<UciProcess> engine(new UciProcess());
  const int spawned =
      posix_spawn(&engine->pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends; while it held the write ends itself, its reads would
  // never reach end of file.
  close(pipes[0][0]);
  close(pipes[1][1]);
  close(pipes[2][1]);
  engine->input = pipes[0][1];
  engine->output = pipes[1][0];
  engine->errors = pipes[2][0];
  if (spawned != 0) {
    // The destructor runs on this return and must find no process to wait for or kill.
    engine->pid = -1;
    why = std::string("cannot be started: ") + std::strerror(spawned);
    return nullptr;
  }

  // The handshake.
  engine->engineName = command;
  engine->send("uci");  // one that does not read it gives no uciok either
  // One deadline covers all lines up to uciok, so an engine that keeps printing other lines does
  // not extend it.
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    const std::optional<std::string> line = engine->readLine(leftUntil(end));
    if (!line) {
      why = engine->ended
                ? "gave no uciok: " + engine->lastWords()
                : "gave no uciok within " + std::to_string(timeout.count()) +
                      " ms of uci: is it a UCI engine?";
      return nullptr;
    }
    if (startsWithWord(*line, "id") && line->find("name ") == 3)
      engine->engineName = line->substr(8);
    if (line->rfind("option name ", 0) == 0) {
      // The name starts at 12, after "option name ", and may hold spaces: in "option name Move
      // Overhead type spin" the type is found at 25, so 13 characters are taken, "Move Overhead".
      const size_t type = line->find(" type ", 12);
      engine->optionNames.push_back(line->substr(
          12, type == std::string::npos ? std::string::npos : type - 12));
    }
    if (startsWithWord(*line, "uciok")) break;
  }
  if (!engine->send("isready") || !engine->waitFor("readyok", timeout)) {
    why = engine->ended
              ? "gave no readyok: " + engine->lastWords()
              : "gave no readyok within " + std::to_string(timeout.count()) +
                    " ms of isready";
    return nullptr;
  }
  return engine;
}

UciProcess::~UciProcess() {
  if (input >= 0) send("quit");
  // End of file on its input also tells an engine to stop if it missed the quit.
  closeInput();
  if (pid > 0 && !waitForExit(milliseconds(500))) {
    kill(pid, SIGKILL);
    int ignored = 0;
    // A killed child must still be reaped, or it stays behind as a zombie.
    waitpid(pid, &ignored, 0);
  }
  if (output >= 0) close(output);
  if (errors >= 0) close(errors);
}

bool UciProcess::send(const std::string& line) {
  return input >= 0 && writeAll(input, line + '\n');
}

void UciProcess::closeInput() {
  if (input >= 0) close(input);
  input = -1;
}

bool UciProcess::readSome(milliseconds timeout) {
  // poll skips negative descriptors, so a stream that was closed and set to -1 drops out by
  // itself.
  pollfd ready[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  const int polled =
      poll(ready, 2, int(std::min<int64_t>(timeout.count(), 1 << 30)));
  if (polled <= 0) return false;
  bool read = false;
  for (pollfd& stream : ready) {
    if (stream.fd < 0 || stream.revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An end of file counts as something read too, so that callers look again and notice that the
    // stream has ended.
    read = true;
    if (stream.fd == errors) {
      if (n <= 0) {
        close(errors);
        errors = -1;
        continue;
      }
      errorTail.append(buffer, size_t(n));
      if (errorTail.size() > errorTailBytes)
        errorTail.erase(0, errorTail.size() - errorTailBytes);
    } else if (n <= 0) {
      ended = true;
      close(output);
      output = -1;
    } else if (pending.size() < (1u << 20)) {
      // A line longer than anything an engine says is cut, never held.
      pending.append(buffer, size_t(n));
    }
  }
  return read;
}

std::optional<std::string> UciProcess::readLine(milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    const size_t lineEnd = pending.find('\n');
    if (lineEnd != std::string::npos) {
      std::string line = pending.substr(0, lineEnd);
      pending.erase(0, lineEnd + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Checked only after the buffer, so whole lines read before the engine closed its output are
    // still returned.
    if (ended) return std::nullopt;
    const milliseconds left = leftUntil(end);
    // Even with no time left the pipes are polled once, so a timeout of 0 fetches what is already
    // there.
    if (!readSome(left) && left.count() <= 0) return std::nullopt;
  }
}

// Lines before the awaited one are dropped; the deadline is shared by all of them.
bool UciProcess::waitFor(const std::string& word, milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    const std::optional<std::string> line = readLine(leftUntil(end));
    if (!line) return false;
    if (startsWithWord(*line, word)) return true;
  }
}

std::optional<int> UciProcess::waitForExit(milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  // A child can be reaped only once, so the status is kept and later calls return it without
  // asking the system again.
  while (!status && pid > 0) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      // An engine ended by signal 9 gives 128 + 9 = 137.
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (Clock::now() >= end) break;
    // Its last words meanwhile, so that it never waits on a full pipe.
    if (!readSome(std::min(leftUntil(end), milliseconds(5))))
      std::this_thread::sleep_for(milliseconds(1));
  }
  return status;
}

std::string UciProcess::lastWords() {
  const std::optional<int> exit = waitForExit(milliseconds(1000));
  // What it wrote on standard error up to its end.
  const Clock::time_point end = Clock::now() + milliseconds(200);
  // The process may be reaped with text still in the pipe, so the rest is drained here, within the
  // 200 ms even if another process holds the pipe open.
  while (errors >= 0 && Clock::now() < end && readSome(leftUntil(end))) {
  }
  // Status 139 reads as signal 11, while 127, the shell's answer to a command it cannot find,
  // stays a plain status.
  std::string words;
  if (!exit)
    words = "it closed its output";
  else if (*exit > 128 && *exit < 128 + 64)
    words = "it was ended by signal " + std::to_string(*exit - 128) + " (" +
            strsignal(*exit - 128) + ")";
  else
    words = "it ended with status " + std::to_string(*exit);
  std::string said = errorTail;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
    said.pop_back();
  // Only the last line is kept; with no line break left, the whole text is.
  said = said.substr(
      said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
  for (char& c : said)
    if (c < ' ' || c > '~') c = '?';
  if (said.size() > 200) said = said.substr(0, 200) + "...";
  return said.empty() ? words + " and said nothing on standard error"
                      : words + ", saying: " + said;
}
