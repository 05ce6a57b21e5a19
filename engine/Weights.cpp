// Weight tables: read from a whole weight file or from exported arrays,
// and refused whole when they describe no table that a walk can step
// through safely.
#include <atomic>
#include <bit>
#include <string>

#include "RegularFile.h"
#include "WeightFileCheck.h"
#include "WeightLayout.h"
#include "marrowdale/Evaluation.h"

namespace marrowdale {

namespace {

// Every table made gets an identity of its own, so that a cache filled
// from one is never read for another.
uint64_t newIdentity() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::optional<Weights> refused(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return std::nullopt;
}

}  // namespace

// The drafts of all trees, checked, become the table.
class TableBuilder {
 public:
  TableDraft trees;

  // The table of trees that are sound and no deeper than a whole file's.
  std::optional<Weights> build(const char* origin, std::string* why) {
    std::string fault = treeFault(trees, origin);
    if (fault.empty()) fault = depthFault(trees);
    if (!fault.empty()) return refused(why, fault);
    return build();
  }

  // The table of trees that are known to be whole.
  Weights build() {
    auto table = std::make_shared<Weights::Table>();
    table->identity = newIdentity();
    size_t total = 0;
    for (const auto& row : trees)
      for (const TreeDraft& tree : row) total += tree.nodes.size();
    table->nodes.reserve(total);
    for (int type = 0; type < PositionTypeCount; ++type)
      for (int kind = 0; kind < KindCount; ++kind) {
        table->treeStarts[type * KindCount + kind] =
            static_cast<uint32_t>(table->nodes.size());
        const std::vector<Weights::Node>& nodes = trees[type][kind].nodes;
        table->nodes.insert(table->nodes.end(), nodes.begin(), nodes.end());
      }
    table->treeStarts.back() = static_cast<uint32_t>(table->nodes.size());
    table->firstSlot.assign(table->nodes.size(), 0);
    for (int tree = 0; tree < TreeCount; ++tree) {
      const size_t slotsBefore = table->slots.size();
      table->shaped[tree] =
          layOut(*table, table->treeStarts[tree], table->treeStarts[tree + 1],
                 0, table->rootBits[tree], table->rootSlot[tree]);
      if (!table->shaped[tree]) table->slots.resize(slotsBefore);
    }
    return Weights(std::move(table));
  }

 private:
  // Lays out the children of the node with `pattern` whose subtree after
  // the node itself is nodes[begin, end): their places by ascending bit at
  // the end of `slots`, then each child's own children. False when the
  // subtree is not of the shape the layout needs; `bits` receives the bits
  // the children add.
  static bool layOut(Weights::Table& table, size_t begin, size_t end,
                     uint32_t pattern, uint32_t& bits, uint32_t& first) {
    first = static_cast<uint32_t>(table.slots.size());
    bits = 0;
    uint32_t previous = 0;  // the bit the child before added
    for (size_t i = begin; i < end; i += table.nodes[i].subtreeSize) {
      const uint32_t added = table.nodes[i].pattern & ~pattern;
      const bool oneMore = (table.nodes[i].pattern & pattern) == pattern &&
                           added != 0 && (added & (added - 1)) == 0;
      if (!oneMore || added <= previous) return false;
      previous = added;
      bits |= added;
      table.slots.push_back(static_cast<uint32_t>(i));
    }
    const uint32_t last = static_cast<uint32_t>(table.slots.size());
    for (uint32_t slot = first; slot < last; ++slot) {
      const uint32_t node = table.slots[slot];
      const Weights::Node& n = table.nodes[node];
      uint32_t childBits = 0;
      if (!layOut(table, node + 1, node + n.subtreeSize, n.pattern, childBits,
                  table.firstSlot[node]) ||
          childBits != n.childBits)
        return false;
    }
    return true;
  }
};

std::optional<Weights> Weights::fromBytes(std::string_view bytes,
                                          std::string* why) {
  WeightFileVerdict verdict = judgeWeightFile(bytes);
  if (!verdict.whole()) {
    const bool version =
        verdict.standing == WeightFileVerdict::Standing::wrongVersion;
    return refused(why,
                   (version ? "not a weight file: " : "") + verdict.fault());
  }
  TableBuilder builder;
  for (int type = 0; type < PositionTypeCount; ++type)
    for (int kind = 0; kind < KindCount; ++kind)
      builder.trees[type][kind] = std::move(verdict.trees[type][kind]);
  return builder.build();
}

std::optional<Weights> Weights::fromFile(const std::string& path,
                                         std::string* why) {
  FileRead file = readRegularFile(path, largestFile);
  switch (file.outcome) {
    case FileRead::Outcome::read:
      break;
    case FileRead::Outcome::folder:
    case FileRead::Outcome::special:
      return refused(why, path + ": not a regular file");
    case FileRead::Outcome::tooLarge:
      return refused(why, path + ": larger than " +
                              std::to_string(largestFile) +
                              " bytes, more than any weight file");
    case FileRead::Outcome::failed:
      return refused(why, path + (file.mode == 0 ? ": cannot be opened"
                                                 : ": cannot be read"));
  }
  std::optional<Weights> weights = fromBytes(file.bytes, why);
  if (!weights && why != nullptr) *why = path + ": " + *why;
  return weights;
}

std::optional<Weights> Weights::fromArrays(
    std::span<const uint32_t> nodeWords,
    const uint32_t (&treeSizes)[PositionTypeCount][KindCount],
    std::string* why) {
  TableBuilder builder;
  size_t node = 0;
  for (int type = 0; type < PositionTypeCount; ++type)
    for (int kind = 0; kind < KindCount; ++kind)
      for (uint32_t i = 0; i < treeSizes[type][kind]; ++i, ++node) {
        if (4 * node + 4 > nodeWords.size())
          return refused(why, "the node words end before the tree sizes do");
        const uint32_t* words = nodeWords.data() + 4 * node;
        builder.trees[type][kind].nodes.push_back(
            {words[0], words[1], std::bit_cast<float>(words[2]), words[3]});
        builder.trees[type][kind].origins.push_back(node);
      }
  return builder.build("node", why);
}

Weights::Weights(std::shared_ptr<const Table> table)
    : table(std::move(table)) {}

size_t Weights::nodeCount() const { return table->nodes.size(); }

std::span<const Weights::Node> Weights::tree(int type, Kind kind) const {
  const int index = type * KindCount + kind;
  return std::span(table->nodes.data() + table->treeStarts[index],
                   table->treeStarts[index + 1] - table->treeStarts[index]);
}

}  // namespace marrowdale
