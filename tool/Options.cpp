// The shared options.
#include "tool/Options.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "eval/BitNames.h"
#include "eval/WorkerPool.h"
#include "tool/Tool.h"

// Registers command-line options on a subcommand, binding each to a variable of the caller that is
// filled in when the command line is parsed. Those variables are held by reference, so they must
// outlive the parsing. Most of the functions leave it to the caller to make the option required,
// through the returned pointer; the weight file is required from the start.
CLI::Option* addWeightFileOption(CLI::App& command, std::string& file) {
  return command.add_option("FILE", file, "the weight file")->required();
}

CLI::Option* addJsonOption(CLI::App& command, bool& json) {
  return command.add_flag("--json", json, "print JSON instead of text");
}

CLI::Option* addTypeOption(CLI::App& command, int32_t& type) {
  return command.add_option("--type", type, "position type, 0..13")
      ->check(CLI::Range(0, PositionTypeCount - 1));
}

// A kind's name becomes its number; a number 0..5 stays.
static std::string kindNumber(std::string& text) {
  // The text is rewritten in place, so "knight" and "1" both end up as "1". An empty return means
  // accepted; other text is the error shown.
  for (int32_t kind = 0; kind < PieceKindCount; ++kind)
    if (text == pieceKindNames[kind] || text == std::to_string(kind)) {
      text = std::to_string(kind);
      return std::string();
    }
  return text +
         " is no piece kind (pawn, knight, bishop, rook, queen, king "
         "or 0..5)";
}

CLI::Option* addKindOption(CLI::App& command, int32_t& kind) {
  // The transform runs before the text is converted to int32_t, which could not read a name.
  return command
      .add_option("--kind", kind, "piece kind: pawn .. king, or 0..5")
      ->transform(CLI::Validator(kindNumber, "KIND", "kind"));
}

CLI::Option* addThreadsOption(CLI::App& command, size_t& threads,
                              const std::string& description) {
  return command
      .add_option_function<std::string>(
          "--threads",
          [&threads](const std::string& text) {
            // The count is stored only after it parses, so a refused text leaves the caller's
            // value as it was.
            const std::optional<size_t> count = parseThreadCount(text);
            if (!count)
              throw ToolError("--threads " + text +
                              ": the thread count must be " + threadCountRule);
            threads = *count;
          },
          "N: " + description)
      ->type_name("N");
}
