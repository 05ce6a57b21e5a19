// The shared options.
#include "app/Options.h"

#include <CLI/CLI.hpp>
#include <map>
#include <string>

#include "eval/BitNames.h"

CLI::Option* addJsonOption(CLI::App& command, bool& json) {
  return command.add_flag("--json", json, "print JSON instead of text");
}

CLI::Option* addTypeOption(CLI::App& command, int32_t& type) {
  return command.add_option("--type", type, "position type, 0..13")
      ->check(CLI::Range(0, PositionTypeCount - 1));
}

CLI::Option* addKindOption(CLI::App& command, int32_t& kind) {
  std::map<std::string, int32_t> names;
  for (int32_t k = 0; k < PieceKindCount; ++k) names[pieceKindNames[k]] = k;
  return command
      .add_option("--kind", kind, "piece kind: pawn .. king, or 0..5")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case));
}
