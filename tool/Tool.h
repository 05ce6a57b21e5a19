// The companion tool `marrowdale`: what its subcommands share. Every
// subcommand reads its inputs read-only; those that write files write each
// one whole or not at all.
#pragma once

#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

// Bad input (a missing or damaged file, a bad FEN, an unusable option): the
// tool prints the message as its one error line on standard error and ends
// with status 2, leaving no output file behind.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int BadInputStatus = 2;

// --- Subcommands -----------------------------------------------------------
// Each adds itself to the tool. Its work runs when it is chosen on the
// command line and leaves the exit status in `status`; bad input is thrown
// as ToolError.
void addInfoCommand(CLI::App& tool, int& status);
void addDumpCommand(CLI::App& tool, int& status);
void addEvalCommand(CLI::App& tool, int& status);
void addExportCommand(CLI::App& tool, int& status);
void addScoreCommand(CLI::App& tool, int& status);
void addSplitCommand(CLI::App& tool, int& status);
void addDiffCommand(CLI::App& tool, int& status);
void addPlotCommand(CLI::App& tool, int& status);
void addBitsCommand(CLI::App& tool, int& status);
void addCheckCommand(CLI::App& tool, int& status);
void addPerftCommand(CLI::App& tool, int& status);
void addReplayCommand(CLI::App& tool, int& status);
void addLearnCommand(CLI::App& tool, int& status);
void addMatchCommand(CLI::App& tool, int& status);
