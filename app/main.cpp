// The learning utility's entry point. Its one option is the number of
// threads the learning runs on; the whole run is the console dialogue,
// which ends with status 0 unless memory runs out, network.dat cannot be
// saved, no game was read or standard input cannot be read.
//
//   marrowdale-learn [--threads N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "app/Dialogue.h"
#include "eval/WorkerPool.h"

// Called when an allocation fails. The run cannot go on, and unwinding
// through the half-changed board would gain nothing: the message is
// written and the process ends at once. network.dat is only ever replaced
// whole, so it keeps the weights of the last completed save.
[[noreturn]] static void outOfMemory() {
  std::cout.flush();
  std::fputs(
      "\nError: out of memory; the run ends here. network.dat keeps the "
      "weights of the last save.\n",
      stdout);
  std::fflush(stdout);
  std::_Exit(EXIT_FAILURE);
}

// Refuses the command line in one line on standard error: status 2, before
// anything is read or written.
static int refuse(const std::string& problem) {
  std::fprintf(stderr, "marrowdale-learn: %s\n", problem.c_str());
  return 2;
}

int main(int argc, char** argv) {
  // --threads N or --threads=N; the machine's hardware threads without.
  size_t threads = defaultThreadCount();
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string_view count;
    if (argument == "--threads") {
      if (i + 1 == argc) return refuse("--threads needs a thread count");
      count = argv[++i];
    } else if (argument.starts_with("--threads=")) {
      count = argument.substr(std::string_view("--threads=").size());
    } else {
      return refuse("unknown argument '" + std::string(argument) +
                    "'; the one option is --threads N");
    }
    const std::optional<size_t> parsed = parseThreadCount(count);
    if (!parsed)
      return refuse("--threads " + std::string(count) +
                    ": the thread count must be " + threadCountRule);
    threads = *parsed;
  }

  std::set_new_handler(outOfMemory);
#ifdef SIGXFSZ
  // Under a file-size limit a write that would pass it then fails (and the
  // save reports it and keeps the old file) instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  return runDialogue(threads);
}
