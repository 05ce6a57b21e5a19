// The learning utility's entry point. It takes no arguments: the whole run
// is the console dialogue, which always ends with status 0.
#include "app/Dialogue.h"

int main() { return runDialogue(); }
