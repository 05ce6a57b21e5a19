// marrowdale check FILE [--json]
//
// Tells whether FILE is a whole weight file: the version word, then items
// that each end inside the file, up to an end item that is the file's last
// word, a table the utility loads without complaint and no tree deeper
// than a word has bits. Prints
//
//   complete <bytes> bytes <nodes> nodes
//
// and exits 0, or prints what is wrong and exits 1. A file that cannot be
// read at all (missing, a folder) is bad input, like everywhere else.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

struct CheckOptions {
  std::string file;
  bool json = false;
};

// What is wrong with a readable file; empty when it is whole.
std::string verdictFault(const WeightFileState& state) {
  if (!state.shortfall.empty() || state.whole()) return state.shortfall;
  if (state.loaded.status == NetworkRead::Damaged)
    return "the loader refuses it: " + state.refusal;
  return state.refusal;
}

// The verdict, and the exit status.
int check(const CheckOptions& options) {
  WeightTable table;
  const WeightFileState state = readWeightFile(options.file, table);
  if (!state.readable) throw ToolError(state.readError);
  const std::string fault = verdictFault(state);
  if (options.json) {
    printJson({{"file", options.file},
               {"bytes", state.bytes},
               {"nodes", state.nodes},
               {"whole", fault.empty()},
               {"fault", fault.empty() ? Json(nullptr) : Json(fault)}});
  } else if (fault.empty()) {
    std::cout << "complete " << state.bytes << " bytes " << state.nodes
              << " nodes\n";
  } else {
    std::cout << fault << '\n';
  }
  return fault.empty() ? 0 : 1;
}

}  // namespace

void addCheckCommand(CLI::App& tool, int& status) {
  CLI::App* command =
      tool.add_subcommand("check", "Tell whether a weight file is whole");
  auto options = std::make_shared<CheckOptions>();
  addWeightFileOption(*command, options->file);
  addJsonOption(*command, options->json);
  command->callback([options, &status] { status = check(*options); });
}
