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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool startsWithWord(const std::string& line, const std::string& word) {
  return line.compare(0, word.size(), word) == 0 &&
         (line.size() == word.size() || line[word.size()] == ' ' ||
          line[word.size()] == '\t');
}

}  // namespace

std::unique_ptr<UciProcess> UciProcess::start(const std::string& command,
                                              std::chrono::milliseconds timeout,
                                              std::string& why) {
  int toEngine[2], fromEngine[2];
  if (pipe2(toEngine, O_CLOEXEC) != 0) {
    why = std::string("no pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(fromEngine, O_CLOEXEC) != 0) {
    why = std::string("no pipe: ") + std::strerror(errno);
    close(toEngine[0]);
    close(toEngine[1]);
    return nullptr;
  }
  // The child's standard input and output are the pipes' other ends; the
  // spawn runs no code of ours between fork and exec, so it is safe while
  // other threads run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toEngine[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromEngine[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string script = "exec " + command;
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(script.c_str()), nullptr};
  std::unique_ptr<UciProcess> engine(new UciProcess());
  const int spawned =
      posix_spawn(&engine->pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toEngine[0]);
  close(fromEngine[1]);
  engine->input = toEngine[1];
  engine->output = fromEngine[0];
  if (spawned != 0) {
    engine->pid = -1;
    why = std::string("cannot be started: ") + std::strerror(spawned);
    return nullptr;
  }

  // The handshake.
  engine->engineName = command;
  engine->send("uci");  // one that does not read it gives no uciok either
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    const std::optional<std::string> line =
        engine->readLine(std::max(left, std::chrono::milliseconds(0)));
    if (!line) {
      why = "gave no uciok within " + std::to_string(timeout.count()) +
            " ms of uci: is it a UCI engine?";
      return nullptr;
    }
    if (startsWithWord(*line, "id") && line->find("name ") == 3)
      engine->engineName = line->substr(8);
    if (startsWithWord(*line, "uciok")) break;
  }
  if (!engine->send("isready") || !engine->waitFor("readyok", timeout)) {
    why = "gave no readyok within " + std::to_string(timeout.count()) +
          " ms of isready";
    return nullptr;
  }
  return engine;
}

UciProcess::~UciProcess() {
  if (input >= 0) {
    send("quit");
    close(input);
  }
  if (pid > 0) {
    // A moment to end by itself, then the end.
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 50 && !reaped; ++i) {
      reaped = waitpid(pid, &status, WNOHANG) == pid;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  if (output >= 0) close(output);
}

bool UciProcess::send(const std::string& line) {
  const std::string text = line + '\n';
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n =
        write(input, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // EPIPE: the engine has gone
    written += size_t(n);
  }
  return true;
}

std::optional<std::string> UciProcess::readLine(
    std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    const size_t lineEnd = pending.find('\n');
    if (lineEnd != std::string::npos) {
      std::string line = pending.substr(0, lineEnd);
      pending.erase(0, lineEnd + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (ended) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready = {output, POLLIN, 0};
    const int polled =
        poll(&ready, 1, int(std::min<int64_t>(left.count(), 1 << 30)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = read(output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      continue;
    }
    // A line longer than anything an engine says is cut, never held whole.
    if (pending.size() < (1u << 20)) pending.append(buffer, size_t(n));
  }
}

bool UciProcess::waitFor(const std::string& word,
                         std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    const std::optional<std::string> line =
        readLine(std::max(left, std::chrono::milliseconds(0)));
    if (!line) return false;
    if (startsWithWord(*line, word)) return true;
  }
}
