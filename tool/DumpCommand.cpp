// marrowdale dump FILE [--type T] [--kind K] [--json]
//
// Every node of the weight file's trees, tree by tree (types outer, kinds
// inner): its index in the tree, depth, pattern as bit numbers and names,
// weight, subtree size and child bits. In text one line a node, indented
// by its depth under a line that names the tree; in JSON written node by
// node as it goes.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/WeightFileCheck.h"
#include "eval/BitNames.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

struct DumpOptions {
  std::string file;
  int32_t type = -1;  // all
  int32_t kind = -1;  // all
  bool json = false;
};

void printTree(const PatternTree& tree, int32_t type, int32_t kind) {
  std::cout << "type " << type << ' ' << pieceKindNames[kind] << ": "
            << tree.size() << " nodes\n";
  const std::vector<int32_t> depths = marrowdale::nodeDepths(tree);
  const bool pawnEnding = isPawnEndingType(type);
  for (size_t i = 0; i < tree.size(); ++i) {
    const WeightNode& node = tree[i];
    std::cout << std::string(2 + 2 * depths[i], ' ') << '#' << i << " bits "
              << bitList(node.pattern) << ' '
              << patternLabel(kind, node.pattern, pawnEnding) << " weight "
              << formatNumber(node.weight) << " subtree " << node.subtreeSize
              << " children " << bitList(node.childBits) << '\n';
  }
}

// The lines of a JSON text, each after `indent` blanks.
std::string indented(const std::string& text, size_t indent) {
  const std::string margin(indent, ' ');
  std::string lines = margin;
  for (const char c : text) {
    lines += c;
    if (c == '\n') lines += margin;
  }
  return lines;
}

// The document {"file": ..., "trees": [...]} written tree by tree and node
// by node, laid out exactly as a whole document indented by two blanks
// would be, so that a table of millions of nodes never stands in memory as
// JSON.
class JsonDump {
 public:
  explicit JsonDump(const std::string& file) {
    std::cout << "{\n  \"file\": "
              << Json(file).dump(-1, ' ', false, Json::error_handler_t::replace)
              << ",\n  \"trees\": [";
  }
  void addTree(const PatternTree& tree, int32_t type, int32_t kind) {
    std::cout << (trees++ == 0 ? "\n" : ",\n")
              << "    {\n      \"type\": " << type
              << ",\n      \"kind\": " << Json(pieceKindNames[kind]).dump()
              << ",\n      \"nodes\": ";
    if (tree.empty()) {
      std::cout << "[]\n    }";
      return;
    }
    std::cout << "[\n";
    const std::vector<int32_t> depths = marrowdale::nodeDepths(tree);
    const bool pawnEnding = isPawnEndingType(type);
    for (size_t i = 0; i < tree.size(); ++i) {
      const WeightNode& node = tree[i];
      Json entry = {{"index", i},
                    {"depth", depths[i]},
                    {"pattern", bitsOf(node.pattern)},
                    {"names", bitNamesOf(kind, node.pattern, pawnEnding)}};
      addWeight(entry, node.weight);
      entry["subtreeSize"] = node.subtreeSize;
      entry["childBits"] = bitsOf(node.childBits);
      std::cout << (i == 0 ? "" : ",\n") << indented(entry.dump(2), 8);
    }
    std::cout << "\n      ]\n    }";
  }
  ~JsonDump() { std::cout << (trees == 0 ? "]" : "\n  ]") << "\n}\n"; }

 private:
  size_t trees = 0;
};

void dumpTable(const DumpOptions& options) {
  WeightTable table;
  loadWholeWeightFile(options.file, table);
  std::optional<JsonDump> json;
  if (options.json) json.emplace(options.file);
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      if ((options.type >= 0 && type != options.type) ||
          (options.kind >= 0 && kind != options.kind))
        continue;
      const PatternTree& tree = table.trees[type][kind];
      if (json)
        json->addTree(tree, type, kind);
      else if (!tree.empty())
        printTree(tree, type, kind);
    }
}

}  // namespace

void addDumpCommand(CLI::App& tool, int&) {
  CLI::App* command =
      tool.add_subcommand("dump", "Every node of a weight file's trees");
  auto options = std::make_shared<DumpOptions>();
  addWeightFileOption(*command, options->file);
  addTypeOption(*command, options->type);
  addKindOption(*command, options->kind);
  addJsonOption(*command, options->json);
  command->callback([options] { dumpTable(*options); });
}
