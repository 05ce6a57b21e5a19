// Runs a program with pipes for its three standard streams.
#include "tests/ProgramRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's side: the pipes become its standard streams.
[[noreturn]] static void startChild(const std::string& binary,
                                    std::vector<char*>& argv,
                                    const std::string& workDir, int toChild[2],
                                    int fromChild[2], int errorsFromChild[2]) {
  dup2(toChild[0], 0);
  dup2(fromChild[1], 1);
  dup2(errorsFromChild[1], 2);
  for (int* pipeEnds : {toChild, fromChild, errorsFromChild}) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
  }
  if (chdir(workDir.c_str()) != 0) _exit(126);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Reads both streams until the child closes them; false when it is to be
// killed for silence, too much output or the text it was to be killed at.
static bool readStreams(pollfd (&ends)[2], RunResult& result,
                        size_t outputLimit, const std::string& killWhen) {
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  char chunk[65536];
  while (open > 0) {
    if (poll(ends, 2, 60000) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        close(ends[i].fd);
        ends[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(chunk, static_cast<size_t>(got));
    }
    if (result.output.size() + result.errors.size() > outputLimit) return false;
    if (!killWhen.empty() && result.output.find(killWhen) != std::string::npos)
      return false;
  }
  return true;
}

// Reads both streams, then closes whatever end is still open.
static bool collect(int outputEnd, int errorEnd, RunResult& result,
                    size_t outputLimit, const std::string& killWhen) {
  pollfd ends[2] = {{outputEnd, POLLIN, 0}, {errorEnd, POLLIN, 0}};
  const bool ended = readStreams(ends, result, outputLimit, killWhen);
  for (const pollfd& end : ends)
    if (end.fd >= 0) close(end.fd);
  return ended;
}

RunResult runProgram(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::string& input, const std::string& workDir,
                     size_t outputLimit, const std::string& killWhen) {
  const std::string binary =
      program.front() == '/' ? program : MARROWDALE_BINARY_DIR "/" + program;
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int toChild[2], fromChild[2], errorsFromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0 || pipe(errorsFromChild) != 0)
    return {};
  const pid_t pid = fork();
  if (pid == 0)
    startChild(binary, argv, workDir, toChild, fromChild, errorsFromChild);
  close(toChild[0]);
  close(fromChild[1]);
  close(errorsFromChild[1]);
  // The inputs are far below a pipe's capacity, so writing them whole
  // before reading cannot block.
  signal(SIGPIPE, SIG_IGN);
  [[maybe_unused]] ssize_t written =
      write(toChild[1], input.data(), input.size());
  close(toChild[1]);

  RunResult result;
  const bool ended =
      collect(fromChild[0], errorsFromChild[0], result, outputLimit, killWhen);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ended && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}
