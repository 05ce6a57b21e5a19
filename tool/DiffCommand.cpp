// marrowdale diff A B [--top N] [--json]
//
// Compares two weight files tree by tree (types outer, kinds inner): the
// nodes whose pattern only A has, those only B has, and those both have,
// with the largest weight changes among the latter. Nodes are matched by
// pattern; a pattern that a tree holds more than once (no learned tree
// does) is matched in array order.
//
// Exit status, as diff and cmp answer: 0 when the two tables are the same
// node for node (pattern, child bits, weight bits and subtree size, in
// array order), 1 when they differ, 2 for bad input.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eval/BitNames.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolOutput.h"
#include "tool/WeightFile.h"

namespace {

struct DiffOptions {
  std::string a, b;
  int32_t top = 5;
  bool json = false;
};

struct Change {
  uint32_t pattern;
  float before, after;
  // Ordered by the size of the change; a change to or from a value that is
  // no finite number counts as the largest.
  double size() const {
    const double change = static_cast<double>(after) - before;
    return std::isfinite(change) ? std::fabs(change) : INFINITY;
  }
};

struct TreeDiff {
  std::vector<const WeightNode*> onlyA, onlyB;
  std::vector<Change> both;  // largest change first
  size_t changed = 0;        // nodes in both whose weight bits differ
};

// Whether two trees hold the same nodes in the same order, as the file
// stores them: the weights by their bits, so that a weight that is no
// number equals itself and 0 differs from -0.
bool sameNodes(const PatternTree& a, const PatternTree& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const WeightNode& x, const WeightNode& y) {
                      return x.pattern == y.pattern &&
                             x.childBits == y.childBits &&
                             std::bit_cast<uint32_t>(x.weight) ==
                                 std::bit_cast<uint32_t>(y.weight) &&
                             x.subtreeSize == y.subtreeSize;
                    });
}

TreeDiff diffTrees(const PatternTree& a, const PatternTree& b) {
  // Equal patterns keep their array order in the multimap.
  std::multimap<uint32_t, size_t> unmatched;
  for (size_t i = 0; i < a.size(); ++i) unmatched.emplace(a[i].pattern, i);
  std::vector<bool> matched(a.size(), false);
  TreeDiff diff;
  for (const WeightNode& node : b) {
    const auto match = unmatched.find(node.pattern);
    if (match == unmatched.end()) {
      diff.onlyB.push_back(&node);
      continue;
    }
    const WeightNode& before = a[match->second];
    matched[match->second] = true;
    unmatched.erase(match);
    diff.both.push_back(Change{node.pattern, before.weight, node.weight});
    if (std::bit_cast<uint32_t>(before.weight) !=
        std::bit_cast<uint32_t>(node.weight))
      ++diff.changed;
  }
  for (size_t i = 0; i < a.size(); ++i)
    if (!matched[i]) diff.onlyA.push_back(&a[i]);
  std::stable_sort(
      diff.both.begin(), diff.both.end(),
      [](const Change& x, const Change& y) { return x.size() > y.size(); });
  return diff;
}

void printTree(int32_t type, int32_t kind, const TreeDiff& diff, size_t top) {
  const bool ending = isPawnEndingType(type);
  std::cout << "type " << type << ' ' << pieceKindNames[kind] << ": only in A "
            << diff.onlyA.size() << ", only in B " << diff.onlyB.size()
            << ", in both " << diff.both.size() << " (" << diff.changed
            << " changed)\n";
  for (size_t i = 0; i < std::min(top, diff.both.size()); ++i) {
    const Change& change = diff.both[i];
    if (change.size() == 0) break;
    std::cout << "  " << patternLabel(kind, change.pattern, ending) << ": "
              << formatNumber(change.before) << " -> "
              << formatNumber(change.after) << '\n';
  }
  for (const auto& [label, nodes] : {std::pair{"only in A", &diff.onlyA},
                                     std::pair{"only in B", &diff.onlyB}}) {
    const std::vector<const WeightNode*> sorted = largestWeightsFirst(*nodes);
    for (size_t i = 0; i < std::min(top, sorted.size()); ++i)
      std::cout << "  " << label << ": "
                << patternLabel(kind, sorted[i]->pattern, ending) << ' '
                << formatNumber(sorted[i]->weight) << '\n';
  }
}

Json nodesJson(const std::vector<const WeightNode*>& nodes, int32_t type,
               int32_t kind) {
  Json list = Json::array();
  for (const WeightNode* node : nodes) {
    Json entry = {
        {"pattern", bitsOf(node->pattern)},
        {"names", bitNamesOf(kind, node->pattern, isPawnEndingType(type))}};
    addWeight(entry, node->weight);
    list.push_back(entry);
  }
  return list;
}

Json treeJson(int32_t type, int32_t kind, const TreeDiff& diff, size_t top) {
  Json changes = Json::array();
  for (size_t i = 0; i < std::min(top, diff.both.size()); ++i) {
    const Change& change = diff.both[i];
    Json a = Json::object(), b = Json::object();
    addWeight(a, change.before);
    addWeight(b, change.after);
    changes.push_back(
        {{"pattern", bitsOf(change.pattern)},
         {"names", bitNamesOf(kind, change.pattern, isPawnEndingType(type))},
         {"a", a["weight"]},
         {"b", b["weight"]}});
  }
  return {{"type", type},
          {"kind", pieceKindNames[kind]},
          {"onlyInA", nodesJson(diff.onlyA, type, kind)},
          {"onlyInB", nodesJson(diff.onlyB, type, kind)},
          {"inBoth", diff.both.size()},
          {"changed", diff.changed},
          {"largestChanges", changes}};
}

// The exit status: 0 for the same tables, 1 for tables that differ.
int diffFiles(const DiffOptions& options) {
  WeightTable a, b;
  loadWholeWeightFile(options.a, a);
  loadWholeWeightFile(options.b, b);
  const size_t top = static_cast<size_t>(options.top);
  Json trees = Json::array();
  size_t totals[4] = {};  // only in A, only in B, in both, changed
  bool same = true;
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const PatternTree& treeA = a.trees[type][kind];
      const PatternTree& treeB = b.trees[type][kind];
      if (treeA.empty() && treeB.empty()) continue;
      same = same && sameNodes(treeA, treeB);
      const TreeDiff diff = diffTrees(treeA, treeB);
      totals[0] += diff.onlyA.size();
      totals[1] += diff.onlyB.size();
      totals[2] += diff.both.size();
      totals[3] += diff.changed;
      if (options.json)
        trees.push_back(treeJson(type, kind, diff, top));
      else
        printTree(type, kind, diff, top);
    }
  const int status = same ? 0 : 1;
  if (options.json) {
    printJson({{"a", options.a},
               {"b", options.b},
               {"trees", trees},
               {"onlyInA", totals[0]},
               {"onlyInB", totals[1]},
               {"inBoth", totals[2]},
               {"changed", totals[3]},
               {"same", same}});
    return status;
  }
  std::cout << "all trees: only in A " << totals[0] << ", only in B "
            << totals[1] << ", in both " << totals[2] << " (" << totals[3]
            << " changed)\n";
  // Counts that show no change can still hide trees whose nodes are laid
  // out differently (another order, other child bits or subtree sizes).
  if (!same && totals[0] == 0 && totals[1] == 0 && totals[3] == 0)
    std::cout << "the same patterns and weights, but the trees are laid out "
                 "differently\n";
  return status;
}

}  // namespace

void addDiffCommand(CLI::App& tool, int& status) {
  CLI::App* command =
      tool.add_subcommand("diff", "Compare two weight files tree by tree");
  auto options = std::make_shared<DiffOptions>();
  command->add_option("A", options->a, "the first weight file")->required();
  command->add_option("B", options->b, "the second weight file")->required();
  command
      ->add_option("--top", options->top,
                   "how many of the largest changes to show (default 5)")
      ->check(CLI::Range(0, 1000000));
  addJsonOption(*command, options->json);
  command->footer(
      "Exit status: 0 when the tables are the same node for node, 1 when "
      "they differ, 2 for bad input.");
  command->callback([options, &status] { status = diffFiles(*options); });
}
