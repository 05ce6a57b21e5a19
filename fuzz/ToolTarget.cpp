// The check run on every input of the tool's fuzz target: the companion
// tool marrowdale as a user runs it, in-process, on a file that holds the
// input. An input whose first byte is even is a weight file, read by the
// tool's own walk over its items and the utility's loader
// (readWeightFile), then shown by check, info and dump --json; any other
// input is a PGN file, split in two, scored with a fixed table and
// replayed (a packed one is only checked for agreement among the three).
// Each subcommand must either do its work, with output that agrees with
// the input, or refuse it with one error line, leaving no output file
// behind.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "eval/Evaluator.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScratchFolder.h"
#include "pgn/GameFile.h"
#include "pgn/GameStore.h"
#include "tool/GameFiles.h"
#include "tool/Tool.h"
#include "tool/WeightFile.h"

namespace {

using Json = nlohmann::ordered_json;

// A folder of the target's own for an input's file and the outputs made
// from it.
class ToolFolder : public ScratchFolder {
 public:
  ToolFolder() : ScratchFolder("marrowdale-tool-fuzz") {}
  std::string file(const std::string& name) const {
    return (path / name).string();
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

// One folder for the weight files, one for the PGN files and their
// outputs.
ToolFolder& weightFolder() {
  static ToolFolder folder;
  return folder;
}

ToolFolder& pgnFolder() {
  static ToolFolder folder;
  return folder;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(file), "fuzz input written to its file");
}

std::string fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// What a subcommand did: its exit status (2 for bad input) and what it
// printed.
struct ToolRun {
  int status = 0;
  std::string output;
  std::string error;  // the message of bad input
};

// Runs the tool with these arguments as its command line would.
ToolRun runTool(const std::vector<std::string>& arguments) {
  CLI::App tool("marrowdale", "marrowdale");
  tool.require_subcommand(1);
  ToolRun run;
  addInfoCommand(tool, run.status);
  addDumpCommand(tool, run.status);
  addScoreCommand(tool, run.status);
  addSplitCommand(tool, run.status);
  addCheckCommand(tool, run.status);
  addReplayCommand(tool, run.status);
  std::vector<const char*> argv = {"marrowdale"};
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  std::ostringstream output;
  std::streambuf* const console = std::cout.rdbuf(output.rdbuf());
  try {
    tool.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const ToolError& error) {
    run.status = BadInputStatus;
    run.error = error.what();
  } catch (const CLI::ParseError&) {
    std::cout.rdbuf(console);
    require(false, "the fuzz target's command lines parse");
  }
  std::cout.rdbuf(console);
  run.output = output.str();
  if (run.status == BadInputStatus)
    require(!run.error.empty() && run.output.empty(),
            "bad input gives an error and no output");
  return run;
}

// --- Weight files ------------------------------------------------------------

int32_t checkWeightFile(const std::string& bytes) {
  ToolFolder& here = weightFolder();
  const std::string path = here.file("input.dat");
  writeBytes(path, bytes);

  // The walk and the loader.
  WeightTable table;
  const WeightFileState state = readWeightFile(path, table);
  require(state.readable && state.bytes == bytes.size(),
          "a regular file is read whole");
  require(state.whole() == state.fault().empty(),
          "a file is whole exactly when no fault is told");
  require(state.loaded.status == NetworkRead::Loaded || table.nodeCount() == 0,
          "a refused file adds no node");
  require(!state.whole() || table.nodeCount() == state.nodes,
          "the loader takes exactly the nodes of a whole file");
  WeightTable direct;
  const NetworkRead read = readNetworkBytes(bytes, direct);
  require(read.status == state.loaded.status &&
              direct.nodeCount() == table.nodeCount(),
          "the tool loads what the utility's loader loads");

  // check, info and dump agree with the walk.
  const ToolRun check = runTool({"check", path});
  require(check.status == (state.whole() ? 0 : 1), "check tells whole files");
  const ToolRun info = runTool({"info", path, "--json"});
  require(info.status == (state.loaded.status == NetworkRead::Loaded ? 0 : 2),
          "info shows every file the loader takes");
  if (info.status == 0)
    require(Json::parse(info.output).is_object(), "info --json is a document");
  const ToolRun dump = runTool({"dump", path, "--json"});
  require(dump.status == (state.whole() ? 0 : 2),
          "dump shows exactly the whole files");
  if (dump.status == 0) {
    const Json shown = Json::parse(dump.output);
    require(shown.dump(2) + "\n" == dump.output,
            "dump --json is laid out as one document");
    size_t nodes = 0;
    for (const Json& tree : shown["trees"]) nodes += tree["nodes"].size();
    require(nodes == state.nodes, "dump shows every node");
  }
  require(here.names() == std::vector<std::string>{"input.dat"},
          "no subcommand writes a file");
  return static_cast<int32_t>(table.nodeCount());
}

// --- PGN files ---------------------------------------------------------------

void appendWord(std::string& bytes, uint32_t word) {
  for (int32_t i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
}

// A table with a root and a child in every tree, so that scoring walks
// every tree it meets.
std::string scoringTable() {
  std::string bytes;
  appendWord(bytes, 1);
  for (uint32_t kind = 0; kind < PieceKindCount; ++kind) {
    for (const uint32_t word : {0u, 0u, kind}) appendWord(bytes, word);
    for (uint32_t type = 0; type < PositionTypeCount; ++type) {
      for (const uint32_t word : {0u, 1u, type}) appendWord(bytes, word);
      const uint32_t root = 1u << ((type + kind) % 16);
      for (const uint32_t word : {root, 1u << 20, 0x3f800000u, 2u})
        appendWord(bytes, word);
      for (const uint32_t word : {root | 1u << 20, 0u, 0xbf000000u, 1u})
        appendWord(bytes, word);
    }
  }
  appendWord(bytes, 0);
  appendWord(bytes, 2);
  return bytes;
}

int32_t checkPgnFile(const std::string& bytes) {
  ToolFolder& here = pgnFolder();
  const std::string path = here.file("input.pgn");
  const std::string table = here.file("table.dat");
  writeBytes(path, bytes);
  if (!std::filesystem::exists(table)) writeBytes(table, scoringTable());
  const std::vector<std::string> inputs = {"input.pgn", "table.dat"};

  // A file that begins as gzip, xz or zstd data is read through its
  // unpacker, so its bytes are not its text: the three subcommands must
  // only agree on taking or refusing it (nearly every mutated input is
  // damaged packed data), and leave no file behind.
  if (packingOf(bytes.data(), bytes.size()) != Packing::plain) {
    const ToolRun split = runTool({"split", path, "--every", "2", "--into",
                                   here.file("a.pgn"), here.file("b.pgn")});
    if (split.status == 0) {
      std::filesystem::remove(here.file("a.pgn"));
      std::filesystem::remove(here.file("b.pgn"));
    }
    require(here.names() == inputs, "split leaves its two files or none");
    const ToolRun score = runTool({"score", table, path, "--json"});
    const ToolRun replay = runTool({"replay", path});
    require(score.status == split.status && replay.status == split.status,
            "split, score and replay take and refuse the same packed files");
    require(here.names() == inputs, "score and replay write no file");
    return 0;
  }

  // The games as the game reader finds them.
  GameStore games;
  std::istringstream stream(bytes);
  games.loadStream(stream);

  // split: every game's text in one of the two files, in order.
  const ToolRun split = runTool({"split", path, "--every", "2", "--into",
                                 here.file("a.pgn"), here.file("b.pgn")});
  if (split.status == 0) {
    const std::string a = fileBytes(here.file("a.pgn"));
    const std::string b = fileBytes(here.file("b.pgn"));
    require(a.size() + b.size() == bytes.size(),
            "split writes every byte of the input once");
    require(games.size() > 0, "split writes only files that hold games");
    std::filesystem::remove(here.file("a.pgn"));
    std::filesystem::remove(here.file("b.pgn"));
  }
  require(here.names() == inputs, "split leaves its two files or none");

  // score, on two threads so that its shared evaluation is fuzzed too: the
  // samples of all types add up.
  const ToolRun score =
      runTool({"score", table, path, "--json", "--threads", "2"});
  require(score.status == split.status,
          "score and split take and refuse the same PGN files");
  if (score.status == 0) {
    const Json scores = Json::parse(score.output);
    size_t samples = 0;
    for (const Json& type : scores["types"])
      samples += type["samples"].get<size_t>();
    require(samples == scores["all"]["samples"].get<size_t>(),
            "the samples of the types are all samples");
    require(scores["games"].get<size_t>() == static_cast<size_t>(games.size()),
            "score counts every game");
  }

  // replay: one heading a game, in load order, for a text file that holds
  // games (unfinished ones too); anything else is bad input.
  const ToolRun replay = runTool({"replay", path});
  const bool binary =
      std::string_view(bytes).substr(0, binaryTestBytes).find('\0') !=
      std::string::npos;
  if (binary || games.size() == 0) {
    require(replay.status == BadInputStatus,
            "replay refuses a file without games or with binary bytes");
    require(here.names() == inputs, "score and replay write no file");
    return static_cast<int32_t>(games.size());
  }
  require(replay.status == 0, "replay reads a text file that holds games");
  size_t headings = 0;
  std::istringstream lines(replay.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("game ", 0) == 0) ++headings;
  require(headings == static_cast<size_t>(games.size()),
          "replay shows every game");
  require(here.names() == inputs, "score and replay write no file");
  return static_cast<int32_t>(games.size());
}

}  // namespace

int32_t runToolTarget(const uint8_t* data, size_t size) {
  // replay leaves the C streams on its first run, which with the library
  // used here gives the console streams new buffers: done once before any
  // output is captured, it changes none.
  static const bool unsynced = [] {
    std::ios::sync_with_stdio(false);
    return true;
  }();
  require(unsynced, "console streams unsynced once");
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  return data[0] % 2 == 0 ? checkWeightFile(bytes) : checkPgnFile(bytes);
}
