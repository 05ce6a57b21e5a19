// marrowdale check FILE
//
// Tells whether FILE is a whole weight file: the version word, then items
// that each end inside the file, up to an end item that is the file's last
// word, a table the utility loads without complaint and no tree deeper
// than a word has bits. Prints
//
//   complete <bytes> bytes <nodes> nodes
//
// and exits 0, or prints what is wrong and exits 1.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "app/Options.h"
#include "app/Tool.h"
#include "app/WeightFile.h"

// The verdict line and the exit status.
static int check(const std::string& path) {
  WeightTable table;
  const WeightFileState state = readWeightFile(path, table);
  if (!state.readable) {
    std::cout << "cannot be read\n";
    return 1;
  }
  if (!state.walkFault.empty()) {
    std::cout << state.walkFault << '\n';
    return 1;
  }
  if (!state.depthFault.empty() && state.loaded.status == NetworkRead::Loaded) {
    std::cout << state.depthFault << '\n';
    return 1;
  }
  if (!state.whole()) {
    const bool damaged = state.loaded.status == NetworkRead::Damaged;
    std::cout << "the loader refuses it: "
              << (damaged ? state.loaded.damage : state.fault()) << '\n';
    return 1;
  }
  std::cout << "complete " << state.bytes << " bytes " << state.nodes
            << " nodes\n";
  return 0;
}

void addCheckCommand(CLI::App& tool, int& status) {
  CLI::App* command =
      tool.add_subcommand("check", "Tell whether a weight file is whole");
  auto file = std::make_shared<std::string>();
  addWeightFileOption(*command, *file);
  command->callback([file, &status] { status = check(*file); });
}
