// Weight tables: read from a whole weight file or from exported arrays,
// and refused whole when they describe no table that a walk can step
// through safely.
#include <atomic>
#include <bit>
#include <fstream>
#include <iterator>
#include <string>

#include "Table.h"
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

std::string atByte(const std::string& what, size_t offset) {
  return what + " at byte " + std::to_string(offset);
}

// A tree's nodes as read, with where each came from.
struct TreeDraft {
  std::vector<Weights::Node> nodes;
  std::vector<size_t> origins;  // byte offsets, or node numbers
};

// Every subtree holds at least its own node and ends within the subtree
// (or the tree) around it, so that stepping by subtree sizes never leaves
// the tree. Empty when the tree is sound.
std::string treeFault(const TreeDraft& tree, const char* origin) {
  std::vector<size_t> ends;  // the ends of the subtrees around a node
  const size_t size = tree.nodes.size();
  for (size_t i = 0; i < size; ++i) {
    while (!ends.empty() && ends.back() == i) ends.pop_back();
    const size_t limit = ends.empty() ? size : ends.back();
    const size_t subtree = tree.nodes[i].subtreeSize;
    const std::string where =
        std::string(" at ") + origin + " " + std::to_string(tree.origins[i]);
    if (tree.nodes[i].pattern == 0) return "node with pattern 0" + where;
    if (subtree == 0) return "node with subtree size 0" + where;
    if (subtree > limit - i)
      return "node with subtree size " + std::to_string(subtree) +
             " reaching past the end of its " +
             (ends.empty() ? "tree" : "parent's subtree") + where;
    ends.push_back(i + subtree);
  }
  return std::string();
}

uint32_t wordAt(std::string_view bytes, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i)
    word = word << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return word;
}

}  // namespace

// The drafts of all trees, checked, become the table.
class TableBuilder {
 public:
  TreeDraft trees[PositionTypeCount][KindCount];

  std::optional<Weights> build(const char* origin, std::string* why) {
    auto table = std::make_shared<Weights::Table>();
    table->identity = newIdentity();
    size_t total = 0;
    for (int type = 0; type < PositionTypeCount; ++type)
      for (int kind = 0; kind < KindCount; ++kind) {
        const std::string fault = treeFault(trees[type][kind], origin);
        if (!fault.empty()) return refused(why, fault);
        total += trees[type][kind].nodes.size();
      }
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
  if (bytes.size() < 4 || wordAt(bytes, 0) != 1)
    return refused(why, "not a weight file: its version word is not 1");
  TableBuilder builder;
  uint32_t type = 0, kind = 0;
  size_t offset = 4;
  // Items until the end item, which must be the last word.
  while (true) {
    const size_t left = bytes.size() - offset;
    if (left == 0) return refused(why, atByte("no end item", offset));
    if (left < 8) return refused(why, atByte("item cut short", offset));
    const uint32_t first = wordAt(bytes, offset);
    if (first != 0) {
      if (left < 16) return refused(why, atByte("item cut short", offset));
      const Node node{first, wordAt(bytes, offset + 4),
                      std::bit_cast<float>(wordAt(bytes, offset + 8)),
                      wordAt(bytes, offset + 12)};
      builder.trees[type][kind].nodes.push_back(node);
      builder.trees[type][kind].origins.push_back(offset);
      offset += 16;
      continue;
    }
    const uint32_t command = wordAt(bytes, offset + 4);
    if (command == 2) {
      if (left != 8)
        return refused(why, atByte("bytes after the end item", offset));
      break;
    }
    if (command > 2) return refused(why, atByte("unknown command", offset));
    if (left < 12) return refused(why, atByte("item cut short", offset));
    const uint32_t value = wordAt(bytes, offset + 8);
    const uint32_t limit = command == 0 ? KindCount : PositionTypeCount;
    if (value >= limit)
      return refused(why, atByte(std::string(command == 0 ? "piece kind "
                                                          : "position type ") +
                                     std::to_string(value) + " selected",
                                 offset));
    (command == 0 ? kind : type) = value;
    offset += 12;
  }
  return builder.build("byte", why);
}

std::optional<Weights> Weights::fromFile(const std::string& path,
                                         std::string* why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return refused(why, path + ": cannot be opened");
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  if (file.bad()) return refused(why, path + ": cannot be read");
  std::optional<Weights> weights = fromBytes(bytes, why);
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
