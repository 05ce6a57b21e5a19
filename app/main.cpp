// The learning utility's entry point. It takes no arguments: the whole run
// is the console dialogue, which ends with status 0 unless memory runs out.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "app/Dialogue.h"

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

int main() {
  std::set_new_handler(outOfMemory);
#ifdef SIGXFSZ
  // Under a file-size limit a write that would pass it then fails (and the
  // save reports it and keeps the old file) instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  return runDialogue();
}
