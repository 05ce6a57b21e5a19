// marrowdale SUBCOMMAND ...
//
// The companion tool of the learning utility: looks into weight files,
// evaluates positions with them, scores them on games, and holds the board
// tools (perft, replay, check). `marrowdale --help` lists the subcommands,
// `marrowdale SUBCOMMAND --help` their options. Exit status: 0, the
// subcommand's own (check answers 1 for a file that is not whole, diff for
// tables that differ), or 2 for bad input and for an answer that could not
// be written, with one error line on standard error.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include "tool/Tool.h"

// The tool holds whole tables and game files in memory; when memory runs
// out it ends like any other bad input, before any output file is renamed
// into place.
[[noreturn]] static void outOfMemory() {
  std::fputs("marrowdale: out of memory\n", stderr);
  std::_Exit(BadInputStatus);
}

// The one error line: a line end inside the message (from a file name)
// is shown as \n.
static int badInput(const std::string& message) {
  std::string line;
  for (char c : message)
    line += c == '\n' ? std::string("\\n") : std::string(1, c);
  std::cerr << "marrowdale: " << line << '\n';
  return BadInputStatus;
}

// CLI11 would only say that a subcommand is required.
static void requireKnownSubcommand(CLI::App& tool, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return;
  const std::string name = argv[1];
  const bool known = !tool.get_subcommands([&](CLI::App* command) {
                            return command->get_name() == name;
                          })
                          .empty();
  if (!known)
    throw ToolError(name + " is no subcommand; marrowdale --help lists them");
}

// Parses the command line and runs the chosen subcommand; its exit status.
static int runTool(CLI::App& tool, const int& status, int argc, char** argv) {
  try {
    requireKnownSubcommand(tool, argc, argv);
    tool.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help is asked for, not an error.
    if (error.get_exit_code() == 0) return tool.exit(error);
    return badInput(error.what());
  } catch (const ToolError& error) {
    return badInput(error.what());
  }
  return status;
}

// Whether everything printed has reached standard output. Output waits in
// buffers, so a full disk or a closed pipe may show only when they are
// flushed at the end: without this check a cut or empty answer would end
// with status 0.
static bool standardOutputWritten() {
  std::cout.flush();
  const bool streamWritten = static_cast<bool>(std::cout);
  const bool fileWritten = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return streamWritten && fileWritten;
}

int main(int argc, char** argv) {
  std::set_new_handler(outOfMemory);
#ifdef SIGXFSZ
  // Under a file-size limit a write that would pass it then fails, and the
  // output is reported as one that cannot be written, as on a full disk,
  // with its temporary file removed, instead of ending the tool unheard.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  CLI::App tool(
      "Looks into the weight files of marrowdale-learn, evaluates and "
      "scores with them, and holds the board tools.",
      "marrowdale");
  tool.require_subcommand(1);
  int status = 0;
  addInfoCommand(tool, status);
  addDumpCommand(tool, status);
  addEvalCommand(tool, status);
  addExportCommand(tool, status);
  addScoreCommand(tool, status);
  addSplitCommand(tool, status);
  addDiffCommand(tool, status);
  addPlotCommand(tool, status);
  addBitsCommand(tool, status);
  addCheckCommand(tool, status);
  addPerftCommand(tool, status);
  addReplayCommand(tool, status);
  addLearnCommand(tool, status);
  addMatchCommand(tool, status);

  const int exitStatus = runTool(tool, status, argc, argv);
  // Bad input has said so already, in its one line.
  if (standardOutputWritten() || exitStatus == BadInputStatus)
    return exitStatus;
  return badInput("standard output: cannot be written");
}
