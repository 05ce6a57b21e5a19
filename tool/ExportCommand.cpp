// marrowdale export FILE --cpp OUT.h [--namespace NAME] [--json]
//
// The weight file's table as a self-contained C++ header of constant
// arrays, to compile into an engine: the evaluator library builds its
// table from them with marrowdale::Weights::fromArrays, and no network.dat
// is read at run time. Every weight keeps its exact single-precision bits.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "eval/BitNames.h"
#include "learn/BoardPosition.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

// CLI11 writes these fields while it parses the command line, and exportTable reads them
// afterwards from the same object.
struct ExportOptions {
  std::string file;
  std::string out;
  // Stays in force when --namespace is not given; the option's help text repeats it, so the two
  // change together.
  std::string space = "marrowdale_table";
  bool json = false;
};

// A C++ namespace name, nested ones included (a::b); empty when it is
// one.
std::string namespaceFault(const std::string& name) {
  // Start of the part being checked. For a::b the first part ends at 1, the next starts at 3 and
  // ends at 4, the size, which ends the loop.
  size_t at = 0;
  while (true) {
    // With no further "::" find gives npos, the largest size_t, and min turns it into the end of
    // the name.
    const size_t end = std::min(name.find("::", at), name.size());
    // An empty part is refused: an empty name, a leading or trailing "::", or two in a row.
    if (end == at) return name + " is no C++ namespace name";
    for (size_t i = at; i < end; ++i) {
      const char c = name[i];
      const bool letter =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      // A digit may stand anywhere but first in its part. A single ':' is refused here too.
      if (!letter && !(i > at && c >= '0' && c <= '9'))
        return name + " is no C++ namespace name";
    }
    if (end == name.size()) return std::string();
    at = end + 2;
  }
}

std::string hexWord(uint32_t word) {
  char text[16];
  // Always eight digits, so the columns line up: 1.0f, for example, gives 0x3f800000u. With
  // prefix, suffix and closing NUL that is 12 of the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08xu", word);
  return text;
}

std::string headerText(const ExportOptions& options,
                       const TableArrays& arrays) {
  const size_t nodes = arrays.nodeWords.size() / 4;
  // The file name without its directories, so the header does not depend on where the weight file
  // lay.
  const std::string name = std::filesystem::path(options.file).filename();
  std::string text =
      "// The weight table of " + name + ", " + std::to_string(nodes) +
      " nodes, written by marrowdale export\n"
      "// for the evaluator library:\n"
      "//\n"
      "//   auto weights = marrowdale::Weights::fromArrays(\n"
      "//       " +
      options.space + "::nodeWords, " + options.space +
      "::treeSizes);\n"
      "#pragma once\n\n"
      "#include <cstdint>\n\n"
      "namespace " +
      options.space +
      " {\n\n"
      "// Four words a node, as the weight file keeps it: pattern, child "
      "bits,\n"
      "// the weight's single-precision bits and subtree size; tree after "
      "tree\n"
      "// by position type (0..13) and then piece kind (pawn, knight, "
      "bishop,\n"
      "// rook, queen, king).\n";
  // C++ has no arrays of length zero, so an empty table gets one zero word to keep the name
  // declared.
  if (nodes == 0) {
    text += "inline constexpr std::uint32_t nodeWords[1] = {};  // no nodes\n";
  } else {
    text += "inline constexpr std::uint32_t nodeWords[" +
            std::to_string(arrays.nodeWords.size()) + "] = {\n";
    // Runs on across the trees and is not reset: if the first tree has 3 nodes and the second 2,
    // the second takes words 12 to 19. The loops must therefore follow the order in which
    // nodeWords was filled, and the tree sizes must add up to the node count.
    size_t node = 0;
    for (int32_t type = 0; type < PositionTypeCount; ++type)
      for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
        const uint32_t size = arrays.treeSizes[type][kind];
        // An empty tree gets no heading here, but its 0 still appears in treeSizes, which keeps
        // the later trees in their places.
        if (size == 0) continue;
        text += "    // type " + std::to_string(type) + ", " +
                pieceKindNames[kind] + ": " + std::to_string(size) + " nodes\n";
        for (uint32_t i = 0; i < size; ++i, ++node) {
          text += "   ";
          for (size_t w = 0; w < 4; ++w) {
            text += ' ';
            text += hexWord(arrays.nodeWords[4 * node + w]);
            text += ',';
          }
          text += "\n";
        }
      }
    text += "};\n";
  }
  text += "\n// Nodes per tree, by position type and piece kind.\n";
  // The 14 and 6 are plain text while the loops use the constants; a change of either constant
  // must be made here and in the header's opening comment too.
  text += "inline constexpr std::uint32_t treeSizes[14][6] = {\n";
  for (int32_t type = 0; type < PositionTypeCount; ++type) {
    text += "    {";
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      if (kind > 0) text += ", ";
      text += std::to_string(arrays.treeSizes[type][kind]);
    }
    text += "},  // type " + std::to_string(type) + "\n";
  }
  text += "};\n\n}  // namespace " + options.space + "\n";
  return text;
}

void exportTable(const ExportOptions& options) {
  // Checked before any file is read, because the name is pasted unchanged into the header's code.
  const std::string fault = namespaceFault(options.space);
  if (!fault.empty()) throw ToolError("--namespace: " + fault);
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  const TableArrays arrays = tableArrays(table);
  OutputFiles files({options.file});
  // The header text is complete before commit is called, and the result is reported only once
  // commit has returned.
  files.add(options.out, headerText(options, arrays));
  files.commit();
  const size_t nodes = arrays.nodeWords.size() / 4;
  if (options.json) {
    printJson({{"file", options.file},
               {"out", options.out},
               {"namespace", options.space},
               {"nodes", nodes}});
    return;
  }
  std::cout << options.out << ": " << nodes << " nodes in namespace "
            << options.space << '\n';
}

}  // namespace

void addExportCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "export", "Write a weight file's table as a C++ header for an engine");
  // This function returns before the command line is parsed, while CLI11 keeps references to the
  // fields. The callback's own copy of the pointer keeps them alive for as long as the command
  // exists.
  auto options = std::make_shared<ExportOptions>();
  addWeightFileOption(*command, options->file);
  command->add_option("--cpp", options->out, "the header to write")->required();
  command->add_option("--namespace", options->space,
                      "the namespace of its arrays (marrowdale_table)");
  addJsonOption(*command, options->json);
  command->callback([options] { exportTable(*options); });
}
