// network.dat: the weight table on disk, read once at start and rewritten
// whole after every fitted position type. Every field is a little-endian
// 4-byte word, encoded byte by byte so that the file reads the same on
// every machine. Before the first save replaces it, the file the run
// started from is kept under another name.
#include <bit>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "eval/DurableFile.h"
#include "eval/Evaluator.h"

WeightTable weightTable;

// Item words.
static constexpr uint32_t commandItem = 0;
static constexpr uint32_t selectKind = 0;
static constexpr uint32_t selectType = 1;
static constexpr uint32_t endOfData = 2;
static constexpr uint32_t fileVersion = 1;

// Where the first save of a run keeps the file the run started from: beside
// it, under its name with these endings.
static constexpr const char* previousEnding = ".previous";
static constexpr const char* refusedEnding = ".refused";

std::string Evaluator::networkName = networkFileName;

// --- Reading ------------------------------------------------------------

// A network.dat image with a read position.
struct NetworkReader {
  std::string bytes;
  size_t offset = 0;

  // The next word, or false when fewer than four bytes are left.
  bool readWord(uint32_t& word) {
    if (bytes.size() - offset < 4) return false;
    word = 0;
    for (int32_t i = 3; i >= 0; --i)
      word = word << 8 | static_cast<unsigned char>(bytes[offset + i]);
    offset += 4;
    return true;
  }
};

// The trees of a file as read, each node with the offset of its item,
// before they are checked and given to the weight table.
struct LoadedTree {
  PatternTree nodes;
  std::vector<size_t> offsets;
};

struct LoadedTable {
  LoadedTree trees[PositionTypeCount][PieceKindCount];
  std::string damage;  // what makes the file unusable; empty when sound
};

static std::string damageAt(const std::string& what, size_t offset) {
  return what + " at byte " + std::to_string(offset);
}

// Reads a select command's value into `selection`; false ends the reading
// (cut short, or a value outside 0..limit - 1, which is recorded).
static bool readSelection(NetworkReader& reader, LoadedTable& table,
                          size_t itemOffset, const char* name, uint32_t limit,
                          uint32_t& selection) {
  uint32_t value;
  if (!reader.readWord(value)) return false;
  if (value >= limit) {
    table.damage =
        damageAt(std::string(name) + " " + std::to_string(value) + " selected",
                 itemOffset);
    return false;
  }
  selection = value;
  return true;
}

// Reads one item into the loaded trees; false ends the reading (the end
// item, an item cut short by the end of the file, or damage).
static bool readItem(NetworkReader& reader, LoadedTable& table, uint32_t& type,
                     uint32_t& kind) {
  const size_t itemOffset = reader.offset;
  uint32_t first;
  if (!reader.readWord(first)) return false;
  if (first == commandItem) {
    uint32_t command;
    if (!reader.readWord(command)) return false;
    if (command == selectKind)
      return readSelection(reader, table, itemOffset, "piece kind",
                           PieceKindCount, kind);
    if (command == selectType)
      return readSelection(reader, table, itemOffset, "position type",
                           PositionTypeCount, type);
    return command != endOfData;
  }
  WeightNode node;
  uint32_t weightBits;
  node.pattern = first;
  if (!reader.readWord(node.childBits) || !reader.readWord(weightBits) ||
      !reader.readWord(node.subtreeSize))
    return false;
  node.weight = std::bit_cast<float>(weightBits);
  LoadedTree& tree = table.trees[type][kind];
  tree.nodes.push_back(node);
  tree.offsets.push_back(itemOffset);
  return true;
}

// Every subtree must hold at least its own node and end within the subtree
// (or tree) that contains it, so that stepping by subtreeSize stays inside.
static std::string checkTree(const LoadedTree& tree) {
  std::vector<size_t> openEnds;  // ends of the subtrees around a node
  const size_t size = tree.nodes.size();
  for (size_t i = 0; i < size; ++i) {
    while (!openEnds.empty() && openEnds.back() == i) openEnds.pop_back();
    const size_t limit = openEnds.empty() ? size : openEnds.back();
    const size_t subtree = tree.nodes[i].subtreeSize;
    if (subtree == 0)
      return damageAt("node with subtree size 0", tree.offsets[i]);
    if (subtree > limit - i)
      return damageAt("node with subtree size " + std::to_string(subtree) +
                          " reaching past the end of its " +
                          (openEnds.empty() ? "tree" : "parent's subtree"),
                      tree.offsets[i]);
    openEnds.push_back(i + subtree);
  }
  return std::string();
}

static void checkTrees(LoadedTable& table) {
  for (auto& row : table.trees)
    for (LoadedTree& tree : row) {
      if (!table.damage.empty()) return;
      table.damage = checkTree(tree);
    }
}

// The whole file; false when it cannot be opened or read (a directory of
// that name opens but cannot be read).
static bool readWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
    bytes.append(chunk, static_cast<size_t>(file.gcount()));
  return !file.bad();
}

// Steps 2 to 4 of the load over a file's bytes: the version, the items
// into trees of their own and their check; only a sound file reaches the
// table.
static NetworkRead loadImage(NetworkReader& reader, WeightTable& table) {
  // Step 2: the version.
  uint32_t version;
  if (!reader.readWord(version) || version != fileVersion)
    return {NetworkRead::WrongVersion, ""};
  // Step 3: the items into trees of their own, then their check.
  LoadedTable loaded;
  uint32_t type = 0;
  uint32_t kind = 0;
  while (readItem(reader, loaded, type, kind)) continue;
  checkTrees(loaded);
  if (!loaded.damage.empty()) return {NetworkRead::Damaged, loaded.damage};
  // Step 4: only a sound file reaches the table.
  for (int32_t t = 0; t < PositionTypeCount; ++t)
    for (int32_t k = 0; k < PieceKindCount; ++k) {
      const PatternTree& nodes = loaded.trees[t][k].nodes;
      PatternTree& tree = table.trees[t][k];
      tree.insert(tree.end(), nodes.begin(), nodes.end());
    }
  return {NetworkRead::Loaded, ""};
}

NetworkRead readNetworkFile(const std::string& path, WeightTable& table) {
  // Step 1: the whole file.
  NetworkReader reader;
  if (!readWholeFile(path, reader.bytes)) return {NetworkRead::NotFound, ""};
  return loadImage(reader, table);
}

NetworkRead readNetworkBytes(std::string bytes, WeightTable& table) {
  NetworkReader reader;
  reader.bytes = std::move(bytes);
  return loadImage(reader, table);
}

void Evaluator::loadNetwork() {
  // Step 1: the whole file, kept until the first save as the file the run
  // started from.
  NetworkReader reader;
  StartingFile& start = weightTable.startingFile;
  const std::string& name = networkName;
  if (!readWholeFile(name, reader.bytes)) {
    std::cout << "Error: " << name << " file not found!\n";
    start = StartingFile();
    return;
  }
  const NetworkRead read = loadImage(reader, weightTable);
  switch (read.status) {
    case NetworkRead::WrongVersion:
      std::cout << "Error: wrong version of the " << name << " file!\n";
      break;
    case NetworkRead::Damaged:
      std::cout << "Error: " << name << " is damaged: " << read.damage
                << "; no weights were loaded.\n";
      break;
    case NetworkRead::NotFound:
    case NetworkRead::Loaded:
      break;
  }
  start.standing = read.status == NetworkRead::Loaded
                       ? StartingFile::Standing::loaded
                       : StartingFile::Standing::refused;
  start.bytes = std::move(reader.bytes);
}

// --- Writing ------------------------------------------------------------

static void appendWord(std::string& bytes, uint32_t word) {
  for (int32_t i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
}

static void appendNodeItem(std::string& bytes, const WeightNode& node) {
  appendWord(bytes, node.pattern);
  appendWord(bytes, node.childBits);
  appendWord(bytes, std::bit_cast<uint32_t>(node.weight));
  appendWord(bytes, node.subtreeSize);
}

// The file image: kinds outer, types inner, every tree after its type item.
static std::string networkImage() {
  std::string bytes;
  appendWord(bytes, fileVersion);
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    appendWord(bytes, commandItem);
    appendWord(bytes, selectKind);
    appendWord(bytes, kind);
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      appendWord(bytes, commandItem);
      appendWord(bytes, selectType);
      appendWord(bytes, type);
      for (const WeightNode& node : weightTable.trees[type][kind])
        appendNodeItem(bytes, node);
    }
  }
  appendWord(bytes, commandItem);
  appendWord(bytes, endOfData);
  return bytes;
}

// Keeps the file the run started from under another name, once, before
// the first save replaces it: a loaded file as network.dat.previous
// (replacing an earlier one), a refused file under a name of its own that
// no earlier kept copy has, network.dat standing for the weight file's
// name. Sets `line` to what the console is told: where the file went, why
// it could not be kept, or nothing when there is nothing to keep. False
// when it could not be kept; network.dat must then stay as it is.
static bool keepStartingFile(std::string& line) {
  StartingFile& start = weightTable.startingFile;
  if (start.standing == StartingFile::Standing::nothingToKeep) return true;
  const bool refused = start.standing == StartingFile::Standing::refused;
  const std::string& network = Evaluator::networkName;
  std::string name = network + previousEnding;
  const FileWrite outcome =
      refused ? writeNewFile(network + refusedEnding, start.bytes, name)
              : replaceFile(name, start.bytes);
  const std::string what =
      refused ? "refused " + network : network + " read at start";
  if (outcome != FileWrite::done) {
    line = "Error: the " + what + " could not be kept as " + name +
           "; it is not replaced.\n";
    return false;
  }
  line = "The " + what + " is kept as " + name + ".\n";
  start = StartingFile();
  return true;
}

// What the console is told about a save of the file `name`: nothing when
// it succeeded.
static std::string saveFailure(FileWrite outcome, const std::string& name) {
  switch (outcome) {
    case FileWrite::done:
      return "";
    case FileWrite::notCreated:
      return "Error: " + name + " file not found.\n";
    case FileWrite::notWritten:
      return "Error: " + name +
             " could not be written; the previous file is kept.\n";
    case FileWrite::notReplaced:
      return "Error: " + name +
             " could not be replaced; the previous file is kept.\n";
    case FileWrite::notSynced:
      return "Error: the folder of " + name +
             " could not be synced; a power loss may bring back the "
             "previous file.\n";
  }
  return "";
}

void Evaluator::saveNetwork() {
  // Step 1: the image, built first so that running out of memory cannot
  // leave a file half written.
  const std::string bytes = networkImage();
  // Step 2: the file the run started from goes aside before anything can
  // replace it.
  std::string keptLine;
  if (!keepStartingFile(keptLine)) {
    std::cout << keptLine;
    return;
  }
  // Step 3: the whole table goes to a temporary file of this run's own,
  // which replaces network.dat in one step once it is on the device. The
  // line about the kept file comes after what the save itself reports.
  std::cout << saveFailure(replaceFile(networkName, bytes), networkName)
            << keptLine;
}
