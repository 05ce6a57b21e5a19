// The console dialogue of the utility: the banner, the questions for PGN
// file names, and the one learning run over every game read.
#pragma once

#include <cstddef>

// Writes the banner, collects file names until "quit" at the first
// question or "no" at the second, and runs the learning after "no" on
// `threads` threads. Input that ends before either answer ends the run
// like "quit", after a line end. 0; 1 when network.dat cannot be saved
// (found before the first question, where the run then ends, or by a save
// that fails, which ends the run at once) or when no game was read, so
// that there is nothing to learn; 2 when standard input cannot be read.
int runDialogue(size_t threads);
