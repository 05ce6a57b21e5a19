// The console dialogue of the utility: the banner, the questions for PGN
// file names, and the one learning run over every game read.
#pragma once

#include <string>

class GameStore;
class Learner;

// --- The run -----------------------------------------------------------
// Writes the banner, collects file names until "quit" at the first
// question or "no" at the second, and runs the learning after "no". Input
// that ends before either answer ends the run like "quit". Always 0.
int runDialogue();

// --- Steps of the run --------------------------------------------------
// Writes the empty first line (flushed) and the banner.
void writeBanner();
// Reads the next whitespace-delimited word of standard input into answer.
// False when the input has ended or failed before a word was found.
bool readAnswer(std::string& answer);
// Harvests, builds the pattern trees, fits, and reports the time taken.
void runLearning(Learner& learner, GameStore& games);
