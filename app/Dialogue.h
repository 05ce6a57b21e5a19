// The console dialogue of the utility: the banner, the questions for PGN
// file names, and the one learning run over every game read.
#pragma once

// Writes the banner, collects file names until "quit" at the first
// question or "no" at the second, and runs the learning after "no". Input
// that ends before either answer ends the run like "quit", after a line
// end. Always 0.
int runDialogue();
