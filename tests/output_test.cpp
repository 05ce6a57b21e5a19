// Outputs that are not plain files: every output of the companion tool and
// both programs' weight file, given a FIFO or a character device made in
// the test's own folder (never the machine's /dev). The streamed outputs
// are written into as cp writes into them; the weight file is refused
// before any work; neither is ever renamed, moved, replaced or removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"

namespace fs = std::filesystem;

static const std::string sourceDir = MARROWDALE_SOURCE_DIR;
static const std::string goldenPgn = sourceDir + "/tests/golden/learn_run.pgn";
static const std::string goldenTable =
    sourceDir + "/tests/golden/learn_run.dat";
static const std::string marrowdale =
    std::string(MARROWDALE_BINARY_DIR) + "/marrowdale";

static std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The special files a test makes: a FIFO, a device that takes every byte
// (as /dev/null does) and one that takes none (as /dev/full).
enum class Node { fifo, nullDevice, fullDevice };

static const char* nodeName(Node node) {
  switch (node) {
    case Node::fifo:
      return "a FIFO";
    case Node::nullDevice:
      return "a device that takes every byte";
    case Node::fullDevice:
      return "a device that is full";
  }
  return "";
}

static bool makeNode(Node node, const fs::path& path) {
  if (node == Node::fifo) return mkfifo(path.c_str(), 0666) == 0;
  const unsigned minor = node == Node::nullDevice ? 3 : 7;
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// Whether devices made here work: mknod needs its privilege (root, as CI
// runs), and a folder on a file system mounted nodev refuses to open them.
static bool devicesWorkIn(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  if (!makeNode(Node::nullDevice, probe)) return false;
  const int file = open(probe.c_str(), O_WRONLY | O_CLOEXEC);
  const bool works = file >= 0 && write(file, "x", 1) == 1;
  if (file >= 0) close(file);
  fs::remove(probe);
  return works;
}

// What identifies a file: the same node before and after a run, neither
// replaced nor moved.
struct NodeIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  dev_t represents = 0;
  bool operator==(const NodeIdentity&) const = default;
};

static void PrintTo(const NodeIdentity& node, std::ostream* out) {
  *out << "inode " << node.inode << " of device " << node.device << ", mode 0"
       << std::oct << node.mode << std::dec << ", for device "
       << node.represents;
}

static NodeIdentity identityOf(const fs::path& path) {
  struct stat there;
  if (lstat(path.c_str(), &there) != 0) return {};
  return {there.st_dev, there.st_ino, there.st_mode, there.st_rdev};
}

// Every name below a folder but the folders themselves: what a run left.
// A symbolic link is a name of its own, whatever it leads to.
static std::set<std::string> namesBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_symlink() || !entry.is_directory())
      names.insert(entry.path().lexically_relative(folder).string());
  return names;
}

// Reads a FIFO on a thread of its own until its writer closes it. The FIFO
// is opened at once, without waiting, so that a writer finds its reader.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path)
      : file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        reader([this] { readToEnd(); }) {}
  ~FifoReader() { bytes(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // What came, once the program that was to write has ended: a writer
  // that never came leaves it empty.
  std::string bytes() {
    writerEnded = true;
    if (reader.joinable()) reader.join();
    return read;
  }

 private:
  // Until a writer has come and gone a FIFO shows neither data nor a hang
  // up, so waiting on it cannot mistake "no writer yet" for the end.
  void readToEnd() {
    char chunk[65536];
    while (file >= 0) {
      pollfd end = {file, POLLIN, 0};
      if (poll(&end, 1, 100) <= 0) {
        if (writerEnded) break;
        continue;
      }
      const ssize_t got = ::read(file, chunk, sizeof chunk);
      if (got > 0) read.append(chunk, static_cast<size_t>(got));
      if (got == 0 || (got < 0 && errno != EAGAIN)) break;
    }
    if (file >= 0) close(file);
  }

  int file;
  std::string read;
  std::atomic<bool> writerEnded = false;
  std::thread reader;
};

class SpecialOutputTest : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    canMakeDevices = devicesWorkIn(workDir);
  }

  // The nodes a case is tried with: devices only where they can be made.
  std::vector<Node> nodes(std::vector<Node> wanted) {
    if (canMakeDevices) return wanted;
    std::cout << "devices: skipped, mknod is not permitted here or devices "
                 "do not open in "
              << workDir << "\n";
    return {Node::fifo};
  }

  bool canMakeDevices = false;
};

// A subcommand that streams an output, and the output a case puts a
// special file at. Paths are relative to the run's folder.
struct StreamedOutput {
  const char* what;
  std::vector<std::string> arguments;  // after the tool's name
  std::string output;
  std::string errorName;  // the name its error line gives
};

static std::vector<StreamedOutput> streamedOutputs() {
  const std::string startFen =
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::vector<std::string> split = {"split",  goldenPgn,   "--every", "2",
                                          "--into", "train.pgn", "test.pgn"};
  return {
      {"export",
       {"export", goldenTable, "--cpp", "table.h"},
       "table.h",
       "table.h"},
      {"eval --svg",
       {"eval", goldenTable, startFen, "--svg", "board.svg"},
       "board.svg",
       "board.svg"},
      {"split, its TRAIN", split, "train.pgn", "train.pgn"},
      {"split, its TEST", split, "test.pgn", "test.pgn"},
      {"plot, one of its pictures",
       {"plot", goldenTable, "--type", "12", "--out", "pictures"},
       "pictures/type12-knight-squares.svg",
       "pictures/type12-knight-squares.svg"},
      // dump writes to standard output alone, which the shell opens.
      {"dump, its standard output",
       {"-c", "exec \"$0\" dump \"$1\" > dump.txt", marrowdale, goldenTable},
       "dump.txt",
       "standard output"},
  };
}

static RunResult runStreamed(const StreamedOutput& command,
                             const fs::path& folder) {
  fs::create_directories(folder / "pictures");
  const bool shell = command.arguments.front() == "-c";
  return runProgram(shell ? "/bin/sh" : "marrowdale", command.arguments, "",
                    folder.string(), size_t{64} << 20);
}

// Each streamed output given a FIFO gets exactly the bytes the command
// writes to a plain file, a device that takes every byte gets them too,
// and a full one fails the command with its one error line and nothing
// else put in place; the special file stays the same node every time.
TEST_F(SpecialOutputTest, StreamedOutputsAreWrittenIntoAsTheyAre) {
  for (const StreamedOutput& command : streamedOutputs()) {
    SCOPED_TRACE(command.what);
    const fs::path plain = workDir / (std::string(command.what) + " plain");
    const RunResult reference = runStreamed(command, plain);
    ASSERT_EQ(reference.exitStatus, 0) << reference.errors;
    const std::string expected = fileText(plain / command.output);
    ASSERT_FALSE(expected.empty());
    const std::set<std::string> everyOutput = namesBelow(plain);

    for (const Node node :
         nodes({Node::fifo, Node::nullDevice, Node::fullDevice})) {
      SCOPED_TRACE(nodeName(node));
      const fs::path folder =
          workDir / (std::string(command.what) + " " + nodeName(node));
      fs::create_directories(folder / "pictures");
      ASSERT_TRUE(makeNode(node, folder / command.output));
      const NodeIdentity before = identityOf(folder / command.output);

      std::unique_ptr<FifoReader> reader;
      if (node == Node::fifo)
        reader = std::make_unique<FifoReader>(folder / command.output);
      const RunResult result = runStreamed(command, folder);
      if (reader) {
        EXPECT_TRUE(reader->bytes() == expected);
      }

      EXPECT_EQ(identityOf(folder / command.output), before);
      if (node == Node::fullDevice) {
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.errors,
                  "marrowdale: " + command.errorName + ": cannot be written\n");
        EXPECT_EQ(namesBelow(folder), std::set<std::string>{command.output});
        continue;
      }
      EXPECT_EQ(result.exitStatus, 0) << result.errors;
      EXPECT_EQ(namesBelow(folder), everyOutput);
      for (const std::string& name : everyOutput) {
        if (name == command.output) continue;
        EXPECT_TRUE(fileText(folder / name) == fileText(plain / name)) << name;
      }
    }
  }
}

// The weight file is refused in one line before any work when it is a
// FIFO or a device, by marrowdale learn as bad input and by the utility
// before its first question; the file is never read, opened for writing,
// moved aside or replaced, and nothing else is left in the folder.
TEST_F(SpecialOutputTest, WeightFileThatIsNoPlainFileIsRefusedBeforeAnyWork) {
  for (const Node node : nodes({Node::fifo, Node::nullDevice})) {
    SCOPED_TRACE(nodeName(node));
    const std::string kind =
        node == Node::fifo ? "a FIFO" : "a character device";
    const std::string where = node == Node::fifo ? "fifo" : "device";

    const fs::path tool = workDir / ("learn " + where);
    fs::create_directories(tool);
    ASSERT_TRUE(makeNode(node, tool / "weights.dat"));
    const NodeIdentity toolNode = identityOf(tool / "weights.dat");
    const RunResult learn =
        runProgram("marrowdale", {"learn", goldenPgn, "--out", "weights.dat"},
                   "", tool.string());
    EXPECT_EQ(learn.exitStatus, 2);
    EXPECT_EQ(learn.errors,
              "marrowdale: weights.dat: cannot be saved: "
              "weights.dat is " +
                  kind + ", which no save replaces\n");
    EXPECT_EQ(learn.output, "");
    EXPECT_EQ(identityOf(tool / "weights.dat"), toolNode);
    EXPECT_EQ(namesBelow(tool), std::set<std::string>{"weights.dat"});

    const fs::path utility = workDir / ("utility " + where);
    fs::create_directories(utility);
    ASSERT_TRUE(makeNode(node, utility / "network.dat"));
    const NodeIdentity utilityNode = identityOf(utility / "network.dat");
    const RunResult run = runProgram("marrowdale-learn", {},
                                     goldenPgn + "\nno\n", utility.string());
    EXPECT_EQ(run.exitStatus, 1);
    const std::string ending =
        "Error: network.dat is not a regular file; no weights were loaded.\n"
        "Error: network.dat cannot be saved: network.dat is " +
        kind + ", which no save replaces; the run ends here.\n";
    EXPECT_TRUE(run.output.ends_with(ending)) << run.output;
    EXPECT_EQ(run.output.find("Enter the name"), std::string::npos);
    EXPECT_EQ(identityOf(utility / "network.dat"), utilityNode);
    EXPECT_EQ(namesBelow(utility), std::set<std::string>{"network.dat"});
  }
}

// --- Outputs that are symbolic links ---------------------------------------

// A link an output is given, and what stands around it before the run:
// links by their text, plain files holding "old", and a FIFO.
struct LinkedOutput {
  const char* what;
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> files;
  std::string fifo;
  std::string written;  // the file that gets the output; empty for none
  std::string error;    // the error line; empty for a run that succeeds
};

static std::vector<LinkedOutput> linkedOutputs() {
  return {
      {"a link to a regular file",
       {{"table.h", "elsewhere/table.h"}},
       {"elsewhere/table.h"},
       "",
       "elsewhere/table.h",
       ""},
      {"a link to no file yet",
       {{"table.h", "elsewhere/table.h"}},
       {},
       "",
       "elsewhere/table.h",
       ""},
      // Each relative link leads on from its own folder.
      {"a chain of links",
       {{"table.h", "chain/next.h"}, {"chain/next.h", "../elsewhere/table.h"}},
       {"elsewhere/table.h"},
       "",
       "elsewhere/table.h",
       ""},
      {"a link to a FIFO",
       {{"table.h", "elsewhere/fifo"}},
       {},
       "elsewhere/fifo",
       "elsewhere/fifo",
       ""},
      {"a loop of links",
       {{"table.h", "chain/next.h"}, {"chain/next.h", "../table.h"}},
       {},
       "",
       "",
       "marrowdale: table.h: its symbolic links go round in a loop and lead "
       "to no file\n"},
      {"a link into a folder that does not exist",
       {{"table.h", "missing/table.h"}},
       {},
       "",
       "",
       "marrowdale: table.h: a symbolic link to missing/table.h, in a folder "
       "that does not exist\n"},
  };
}

// An output that is a symbolic link is followed as cp follows it: the file
// it leads to is replaced (keeping its rights) or created in its own
// folder, or written into when it is a FIFO, and a chain that leads to no
// file is refused in one line. The links themselves are never replaced,
// and no temporary file is left anywhere.
TEST_F(SpecialOutputTest, OutputLinksAreFollowedAndKept) {
  const fs::path plain = workDir / "plain";
  fs::create_directories(plain);
  const std::vector<std::string> exportTo = {"export", goldenTable, "--cpp",
                                             "table.h"};
  ASSERT_EQ(runProgram("marrowdale", exportTo, "", plain.string()).exitStatus,
            0);
  const std::string expected = fileText(plain / "table.h");
  ASSERT_FALSE(expected.empty());

  for (const LinkedOutput& c : linkedOutputs()) {
    SCOPED_TRACE(c.what);
    const fs::path folder = workDir / c.what;
    fs::create_directories(folder / "elsewhere");
    fs::create_directories(folder / "chain");
    std::set<std::string> names;
    for (const auto& [name, text] : c.links) {
      fs::create_symlink(text, folder / name);
      names.insert(name);
    }
    for (const std::string& name : c.files) {
      std::ofstream(folder / name) << "old";
      fs::permissions(folder / name, fs::perms(0640));
      names.insert(name);
    }
    std::unique_ptr<FifoReader> reader;
    if (!c.fifo.empty()) {
      ASSERT_EQ(mkfifo((folder / c.fifo).c_str(), 0600), 0);
      reader = std::make_unique<FifoReader>(folder / c.fifo);
      names.insert(c.fifo);
    }
    const NodeIdentity fifo = identityOf(folder / c.fifo);

    const RunResult result =
        runProgram("marrowdale", exportTo, "", folder.string());
    if (reader) {
      EXPECT_TRUE(reader->bytes() == expected);
      EXPECT_EQ(identityOf(folder / c.fifo), fifo);
    }
    if (c.error.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.errors;
      if (c.fifo.empty()) {
        EXPECT_TRUE(fileText(folder / c.written) == expected);
        const fs::perms rights = fs::status(folder / c.written).permissions();
        EXPECT_EQ(rights, c.files.empty()
                              ? fs::status(plain / "table.h").permissions()
                              : fs::perms(0640));
      }
      names.insert(c.written);
    } else {
      EXPECT_EQ(result.exitStatus, 2);
      EXPECT_EQ(result.errors, c.error);
    }
    for (const auto& [name, text] : c.links) {
      if (!fs::is_symlink(fs::symlink_status(folder / name))) {
        ADD_FAILURE() << name << " is no symbolic link any more";
        continue;
      }
      EXPECT_EQ(fs::read_symlink(folder / name).string(), text) << name;
    }
    EXPECT_EQ(namesBelow(folder), names);
  }
}

// Two outputs are one when their links lead to one file, there already or
// not yet: split refuses them as it refuses one path named twice, and
// writes nothing.
TEST_F(SpecialOutputTest, OutputLinksToOneFileAreOneOutput) {
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a file that is there" : "no file yet");
    const fs::path folder = workDir / (there ? "there" : "not yet");
    fs::create_directories(folder / "elsewhere");
    std::set<std::string> names = {"train.pgn", "test.pgn"};
    if (there) {
      std::ofstream(folder / "elsewhere/games.pgn") << "old";
      names.insert("elsewhere/games.pgn");
    }
    fs::create_symlink("elsewhere/games.pgn", folder / "train.pgn");
    fs::create_symlink("./elsewhere/games.pgn", folder / "test.pgn");
    const RunResult result = runProgram(
        "marrowdale",
        {"split", goldenPgn, "--every", "2", "--into", "train.pgn", "test.pgn"},
        "", folder.string());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors,
              "marrowdale: test.pgn: named twice as an output\n");
    EXPECT_EQ(namesBelow(folder), names);
    if (there) {
      EXPECT_EQ(fileText(folder / "elsewhere/games.pgn"), "old");
    }
  }
}
