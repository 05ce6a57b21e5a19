// Bad input, JSON from every subcommand, answers that cannot be written,
// and outputs that are written whole or not at all.
#include "tests/ToolFixture.h"

// --- Bad input
// ------------------------------------------------------------------

// Every file below a folder, as paths relative to it, in order.
static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder))
    files.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every subcommand's bad input: one error line on standard error that says
// what is wrong, nothing on standard output, status 2, and no output file.
TEST_F(ToolTest, BadInputGivesOneErrorLineAndStatus2) {
  writeFile("empty.dat", emptyTable);
  writeFile("cut.dat", emptyTable.substr(0, 1084));
  writeFile("damaged.dat", fileOf({{9, 1, 1u << 4, 0, 0, 2}}));
  writeFile("version2.dat", std::string("\x02\0\0\0", 4));
  writeFile("games.pgn",
            "[Event \"a\"]\n1. e4 e5 1-0\n[Event \"b\"]\n1. d4 *\n");
  writeFile("noise.pgn", "\x89PNG\r\n\x1a\n[IHDR] 0 1 2 3 \x01\x02");
  writeFile("blank.pgn", "\n \t\n");
  // Binary bytes in which a game with a result marker can be read, as in
  // a learned weight file now and then.
  writeFile("binary.pgn",
            std::string("\x01\0\0\0", 4) + "[Event \"x\"]\n1. e4 1-0\n");
  writeFile("refused.pgn", "[Event \"a\"]\n1. e4 e4 2. d4 1-0\n");
  std::filesystem::create_directory(workDir / "folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{}, "A subcommand is required"},
      {{"frobnicate"}, "frobnicate"},
      {{"info"}, "FILE is required"},
      {{"info", "missing.dat"}, "missing.dat: no such file"},
      {{"info", "."}, ".: not a regular file"},
      {{"info", "version2.dat"},
       "version2.dat: not a weight file: version is not 1"},
      {{"info", "damaged.dat"},
       "damaged.dat: damaged weight file: node with subtree size 2 reaching "
       "past the end of its tree at byte "},
      {{"dump", "cut.dat"},
       "cut.dat: not a whole weight file: no end item: the file stops at "
       "byte 1084"},
      {{"dump", "empty.dat", "--type", "99"},
       "--type: Value 99 not in range 0 to 13"},
      {{"dump", "empty.dat", "--kind", "horse"},
       "--kind: horse is no piece kind"},
      {{"check", "missing.dat"}, "missing.dat: no such file"},
      {{"check", ".", "--json"}, ".: not a regular file"},
      {{"perft", "8/8/8/8/8/8/8/K7 w - - 0 1", "1"}, "one king of each colour"},
      // perft checks its FEN as eval does, and its rights against the
      // placement.
      {{"perft", "rnbqkbnr/pppppppp/8/8/3X4/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
        "1"},
       "rank 4 holds 'X', no piece letter or digit 1 to 8"},
      {{"perft", "4k3/8/8/8/8/8/8/4K3 w - - x 1", "1"},
       "move number 'x' is no whole number"},
      {{"perft", "k6R/8/8/8/8/8/8/K7 w - - 0 1", "1"},
       "bad FEN 'k6R/8/8/8/8/8/8/K7 w - - 0 1': the side not to move is in "
       "check"},
      {{"perft", "4k3/8/8/8/8/8/8/4K2R w Q - 0 1", "1"},
       "castling right Q needs the white king on e1 and a white rook on a1"},
      {{"perft", "4k3/8/8/8/4K3/8/8/7R w K - 0 1", "1"},
       "castling right K needs the white king on e1 and a white rook on h1"},
      {{"perft", "4k3/8/8/8/8/8/8/R3K3 w Qk - 0 1", "1"},
       "castling right k needs the black king on e8 and a black rook on h8"},
      {{"perft", "4k3/8/8/8/8/8/8/4K3 w - e3 0 1", "1"},
       "the en-passant square e3 is not on rank 6"},
      {{"perft", "4k3/8/8/8/8/8/8/4K3 w - e6 0 1", "1"},
       "the en-passant square e6 needs a black pawn on e5 and e6 and e7 "
       "empty"},
      {{"perft", "4k3/4p3/8/4p3/8/8/8/4K3 w - e6 0 1", "1"},
       "the en-passant square e6 needs a black pawn on e5"},
      {{"perft", "4k3/8/8/8/3P4/8/3N4/4K3 b - d3 0 1", "1", "--json"},
       "the en-passant square d3 needs a white pawn on d4 and d3 and d2 "
       "empty"},
      {{"replay", "missing.pgn"}, "missing.pgn: no such file"},
      {{"replay", "."}, ".: not a regular file"},
      {{"replay", "games.pgn", "missing.pgn", "--json"},
       "missing.pgn: no such file"},
      {{"replay", "blank.pgn"}, "blank.pgn: holds no games"},
      {{"replay", "empty.dat"},
       "empty.dat: not a PGN file: binary data (a NUL byte at byte 1)"},
      {{"eval", "missing.dat", start}, "missing.dat: no such file"},
      {{"eval", "empty.dat", "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w"},
       "bad FEN 'rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w': rank 6 "
       "holds '9', no piece letter or digit 1 to 8"},
      {{"eval", "empty.dat", "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"},
       "rank 7 has 9 squares, not 8"},
      {{"eval", "empty.dat", "rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w"},
       "the placement has 7 ranks, not 8"},
      {{"eval", "empty.dat", "kk6/8/8/8/8/8/8/K7 w"},
       "exactly one king of each colour"},
      {{"eval", "empty.dat", "P3k3/8/8/8/8/8/8/4K3 w"},
       "a pawn on the first or last rank"},
      {{"eval", "empty.dat", "4k3/8/8/8/8/8/8/4K3"}, "no side to move"},
      {{"eval", "empty.dat", "4k3/8/8/8/8/8/8/4K3 x"},
       "the side to move is 'x', not w or b"},
      {{"eval", "empty.dat", "4k3/8/8/8/8/8/8/4K3 w KK"},
       "castling rights 'KK' are not - or some of KQkq"},
      {{"eval", "empty.dat", "4k3/8/8/8/8/8/8/4K3 w - e4"},
       "en-passant square 'e4' is not - or on rank 3 or 6"},
      {{"eval", "empty.dat", "4k3/8/8/8/8/8/8/4K3 w - - x 1"},
       "move number 'x' is no whole number"},
      {{"eval", "empty.dat", "k6R/8/8/8/8/8/8/K7 w"},
       "the side not to move is in check"},
      {{"eval", "empty.dat", "4k3/8/8/8/8/8/8/4K3 w\n"},
       "bad FEN: it holds a character that is not printable"},
      {{"eval", "empty.dat", start, "--svg", "no/such/folder/x.svg"},
       "no/such/folder/x.svg: cannot be written"},
      {{"eval", "empty.dat", start, "--svg", "empty.dat"},
       "empty.dat: is an input; it is not written over"},
      {{"eval", "empty.dat"}, "eval takes one of a FEN, --pgn GAMES"},
      {{"eval", "empty.dat", start, "--batch", "games.pgn"},
       "eval takes one of a FEN"},
      {{"eval", "empty.dat", "--pgn", "games.pgn", "--ply", "1"},
       "--pgn needs --game N and --ply K"},
      {{"eval", "empty.dat", start, "--ply", "3"},
       "--game and --ply choose a position of --pgn GAMES"},
      {{"eval", "empty.dat", "--pgn", "games.pgn", "--game", "0", "--ply", "1",
        "--castled", "white"},
       "--castled: the game tells whether a king has castled"},
      {{"eval", "empty.dat", start, "--castled", "red"}, "--castled: red"},
      {{"eval", "empty.dat", "--pgn", "games.pgn", "--game", "5", "--ply", "0"},
       "games.pgn holds 2 games: there is no game 5 (they count from 0)"},
      {{"eval", "empty.dat", "--pgn", "games.pgn", "--game", "0", "--ply", "3"},
       "game 0 of games.pgn ends after 2 plies: there is no ply 3"},
      {{"eval", "empty.dat", "--pgn", "refused.pgn", "--game", "0", "--ply",
        "3"},
       "game 0 of refused.pgn: the board refuses ply 2"},
      {{"eval", "empty.dat", "--pgn", "noise.pgn", "--game", "0", "--ply", "0"},
       "noise.pgn: not a PGN file"},
      {{"eval", "empty.dat", "--batch", "missing.txt"},
       "missing.txt: no such file"},
      {{"eval", "empty.dat", "--batch", "games.pgn", "--svg", "x.svg"},
       "--svg draws one position, not a batch"},
      {{"export", "empty.dat"}, "--cpp is required"},
      {{"export", "empty.dat", "--cpp", "out.h", "--namespace", "1table"},
       "--namespace: 1table is no C++ namespace name"},
      {{"export", "empty.dat", "--cpp", "out.h", "--namespace", "a::"},
       "--namespace: a:: is no C++ namespace name"},
      {{"export", "empty.dat", "--cpp", "empty.dat"},
       "empty.dat: is an input; it is not written over"},
      {{"export", "cut.dat", "--cpp", "out.h"},
       "cut.dat: not a whole weight file"},
      {{"export", "empty.dat", "--cpp", "no/such/out.h"},
       "no/such/out.h: cannot be written"},
      {{"split", "games.pgn", "--every", "1", "--into", "a.pgn", "b.pgn"},
       "--every: Value 1 not in range 2 to"},
      {{"split", "games.pgn", "--every", "2", "--into", "a.pgn"},
       "--into: At least 2 required but received 1"},
      {{"split", "games.pgn", "--every", "2", "--into", "a.pgn", "./games.pgn"},
       "./games.pgn: is an input; it is not written over"},
      {{"split", "games.pgn", "--every", "2", "--into", "a.pgn", "a.pgn"},
       "a.pgn: named twice as an output"},
      {{"split", "games.pgn", "--every", "2", "--into", "a.pgn", "no/b.pgn"},
       "no/b.pgn: cannot be written"},
      {{"split", "missing.pgn", "--every", "2", "--into", "a.pgn", "b.pgn"},
       "missing.pgn: no such file"},
      {{"split", "noise.pgn", "--every", "2", "--into", "a.pgn", "b.pgn"},
       "noise.pgn: not a PGN file: no game has a result"},
      {{"split", "blank.pgn", "--every", "2", "--into", "a.pgn", "b.pgn"},
       "blank.pgn: holds no games"},
      {{"score", "empty.dat"}, "PGN is required"},
      {{"score", "missing.dat", "games.pgn"}, "missing.dat: no such file"},
      {{"score", "cut.dat", "games.pgn"}, "cut.dat: not a whole weight file"},
      {{"score", "empty.dat", "games.pgn", "noise.pgn"},
       "noise.pgn: not a PGN file"},
      {{"score", "empty.dat", "empty.dat"},
       "empty.dat: not a PGN file: binary data (a NUL byte at byte 1)"},
      {{"score", "empty.dat", "games.pgn", "binary.pgn"},
       "binary.pgn: not a PGN file: binary data (a NUL byte at byte 1)"},
      {{"split", "binary.pgn", "--every", "2", "--into", "a.pgn", "b.pgn"},
       "binary.pgn: not a PGN file: binary data"},
      {{"diff", "empty.dat"}, "B is required"},
      {{"diff", "empty.dat", "damaged.dat"},
       "damaged.dat: damaged weight file"},
      {{"diff", "empty.dat", "empty.dat", "--top", "-1"},
       "--top: Value -1 not in range"},
      {{"plot", "empty.dat", "--out", "pics"}, "--type is required"},
      {{"plot", "empty.dat", "--type", "99", "--out", "pics"},
       "--type: Value 99 not in range 0 to 13"},
      {{"plot", "empty.dat", "--type", "9"}, "--out is required"},
      {{"plot", "empty.dat", "--type", "9", "--out", "empty.dat"},
       "empty.dat: cannot be created as a folder"},
      {{"plot", "missing.dat", "--type", "9", "--out", "pics"},
       "missing.dat: no such file"},
      {{"score", "empty.dat", "games.pgn", "--worst", "0"},
       "--worst: Value 0 not in range 1 to"},
      {{"learn"}, "FILE is required"},
      {{"learn", "missing.pgn"}, "missing.pgn: no such file"},
      {{"learn", "games.pgn", "noise.pgn"}, "noise.pgn: not a PGN file"},
      {{"learn", "games.pgn", "--hold-out", "1"},
       "--hold-out: Value 1 not in range 2 to"},
      {{"learn", "games.pgn", "--fit", "best"}, "--fit: "},
      {{"learn", "games.pgn", "--threads", "0"},
       "--threads 0: the thread count must be a whole number from 1 to 1024"},
      {{"learn", "games.pgn", "--threads", "two"},
       "--threads two: the thread count must be"},
      {{"learn", "games.pgn", "--fit", "validated"},
       "--fit validated needs --hold-out N"},
      {{"learn", "games.pgn", "--prior", "material"},
       "--prior material needs --fit validated or --fit ridge"},
      {{"learn", "games.pgn", "--hold-out", "2", "--prior", "material"},
       "--prior material needs --fit validated or --fit ridge"},
      {{"learn", "games.pgn", "--prior", "pst", "--fit", "ridge"}, "--prior: "},
      {{"learn", "games.pgn", "--penalty", "3"}, "--penalty needs --fit ridge"},
      {{"learn", "games.pgn", "--fit", "ridge", "--penalty", "0"},
       "--penalty: Value 0 not in range"},
      {{"learn", "games.pgn", "--moves", "any"}, "--moves: "},
      {{"learn", "games.pgn", "--mpi", "--hold-out", "2"},
       "--mpi does not take --hold-out"},
      {{"replay", "games.pgn", "--moves", "any"}, "--moves: "},
      {{"learn", "games.pgn", "--out", "./games.pgn"},
       "./games.pgn: is an input; it is not written over"},
      {{"learn", "games.pgn", "--out", "no/such/network.dat"},
       "no/such/network.dat: its folder no/such does not exist"},
      {{"learn", "games.pgn", "--out", "."}, ".: names no file"},
      {{"learn", "games.pgn", "--out", "folder"}, "folder: is a folder"},
      {{"learn", "games.pgn", "--out", "pics/.."}, "pics/..: names no file"},
  };
  const std::vector<std::string> before = filesIn(workDir);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const RunResult result = tool(c.arguments);
    EXPECT_EQ(filesIn(workDir), before);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors.rfind("marrowdale: ", 0), 0u) << result.errors;
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1)
        << result.errors;
  }
}

// --- Every subcommand --------------------------------------------------------

// Every subcommand the tool lists offers --json, as the README says.
TEST_F(ToolTest, EverySubcommandHasJson) {
  const RunResult help = tool({"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  const size_t listed = help.output.find("Subcommands:\n");
  ASSERT_NE(listed, std::string::npos) << help.output;
  std::istringstream lines(help.output.substr(listed));
  std::string line;
  std::getline(lines, line);
  size_t subcommands = 0;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    SCOPED_TRACE(name);
    const RunResult options = tool({name, "--help"});
    EXPECT_EQ(options.exitStatus, 0);
    EXPECT_NE(options.output.find("  --json "), std::string::npos)
        << options.output;
    ++subcommands;
  }
  EXPECT_GE(subcommands, 11u);
}

// --- Standard output ---------------------------------------------------------

// Every subcommand, and the help, with its answer going to a full device:
// the write fails, and the tool says so in its one error line with status
// 2 instead of ending as if the answer had been given. Short answers fail
// only when the output is flushed at the end, long ones on the way.
TEST_F(ToolTest, AnAnswerThatCannotBeWrittenIsAnError) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "/dev/full is missing: no device to fail the writes";
  writeFile("games.pgn",
            "[Event \"a\"]\n1. e4 e5 1-0\n[Event \"b\"]\n1. d4 *\n");
  writeFile("cut.dat", emptyTable.substr(0, 1084));
  writeFile("small.dat", fileOf(smallTree));
  const std::string pgn = goldenDir + "learn_run.pgn";
  const std::vector<std::string> cases[] = {
      {"--help"},
      {"perft", "--help"},
      {"info", learnedTable},
      {"info", learnedTable, "--json"},
      {"dump", learnedTable},  // long: fails on the way
      {"dump", "small.dat", "--json"},
      {"eval", learnedTable, start},
      {"eval", learnedTable, start, "--json"},
      {"score", learnedTable, "games.pgn"},
      {"score", learnedTable, "games.pgn", "--json"},
      {"split", "games.pgn", "--every", "2", "--into", "a.pgn", "b.pgn"},
      {"diff", learnedTable, learnedTable},
      {"diff", learnedTable, "small.dat", "--json"},  // status 1 otherwise
      {"plot", learnedTable, "--type", "12", "--out", "pics"},
      {"bits"},
      {"bits", "--markdown"},
      {"check", learnedTable},
      {"check", "cut.dat", "--json"},  // status 1 otherwise
      {"perft", start, "1"},
      {"perft", start, "2", "divide", "--json"},
      {"replay", pgn},  // long: fails on the way
      {"replay", "games.pgn", "--json"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                                      MARROWDALE_BINARY_DIR "/marrowdale"};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const RunResult result =
        runProgram("/bin/sh", shell, "", workDir, size_t{1} << 20);
    EXPECT_EQ(result.errors,
              "marrowdale: standard output: cannot be written\n");
    EXPECT_EQ(result.exitStatus, 2);
  }
}

// --- Writing outputs, reading inputs
// ------------------------------------------

// An output is written through a temporary name of the tool's own: a
// symbolic link or another file planted under the name it would take first
// is never written through or into, so neither redirects the output.
TEST_F(ToolTest, OutputGoesThroughNoPlantedName) {
  const std::filesystem::path out = workDir / "out.pgn";
  const std::string planted =
      out.string() + ".saving." + std::to_string(getpid());
  writeFile("victim.dat", "the user's weights");
  std::filesystem::create_symlink(workDir / "victim.dat", planted);
  writeFile(std::filesystem::path(planted + ".2").filename().string(),
            "another run's file");
  OutputFiles files;
  files.add(out.string(), "the games");
  files.commit();
  EXPECT_EQ(fileText(out), "the games");
  EXPECT_EQ(fileText(workDir / "victim.dat"), "the user's weights");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(fileText(planted + ".2"), "another run's file");
}

// A multi-file output is written all or not at all: when the second file
// cannot be put in place, the first, already renamed over an older file,
// is taken back, and the older file is there as it was.
TEST_F(ToolTest, SplitWritesBothFilesOrNeither) {
  writeFile("games.pgn",
            "[Event \"a\"]\n1. e4 e5 1-0\n[Event \"b\"]\n1. d4 d5 0-1\n");
  writeFile("train.pgn", "an older train file");
  ASSERT_EQ(chmod((workDir / "train.pgn").c_str(), 0600), 0);
  std::filesystem::create_directory(workDir / "test.pgn");
  const std::vector<std::string> before = filesIn(workDir);
  RunResult result = tool({"split", "games.pgn", "--every", "2", "--into",
                           "train.pgn", "test.pgn"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.errors, "marrowdale: test.pgn: cannot be written\n");
  EXPECT_EQ(filesIn(workDir), before);
  EXPECT_EQ(fileText(workDir / "train.pgn"), "an older train file");

  // Once both can be written, the replaced file's rights pass on.
  std::filesystem::remove(workDir / "test.pgn");
  result = tool({"split", "games.pgn", "--every", "2", "--into", "train.pgn",
                 "test.pgn"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(fileText(workDir / "train.pgn"), "[Event \"a\"]\n1. e4 e5 1-0\n");
  EXPECT_EQ(
      std::filesystem::status(workDir / "train.pgn").permissions(),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(filesIn(workDir),
            (std::vector<std::string>{"games.pgn", "test.pgn", "train.pgn"}));
}

// Under a file-size limit every writing subcommand ends with the one error
// line of an output that cannot be written, as on a full disk, instead of
// dying of SIGXFSZ, and leaves no file behind.
TEST_F(ToolTest, FileSizeLimitGivesOneErrorLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"split", sourceDir + "/data/sample.pgn", "--every", "2", "--into",
        "a.pgn", "b.pgn"},
       "marrowdale: a.pgn: cannot be written\n"},
      {{"plot", learnedTable, "--type", "13", "--out", "pictures"},
       "marrowdale: pictures/type13-pawn-squares.svg: cannot be written\n"},
      {{"eval", learnedTable, start, "--svg", "start.svg"},
       "marrowdale: start.svg: cannot be written\n"},
  };
  std::filesystem::create_directory(workDir / "pictures");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // The child inherits the limit; this process writes no file meanwhile.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit small = {1024, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RunResult result = tool(c.arguments);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, c.says);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(filesIn(workDir), std::vector<std::string>{"pictures"});
  }
}

// A chain of nodes one inside the other, `levels` deep, in tree (0, 0).
static std::string chainFile(uint32_t levels) {
  std::vector<FileNode> nodes;
  for (uint32_t level = 0; level < levels; ++level)
    nodes.push_back(FileNode{0, 0, (2u << (level % 31)) - 1, 0, 0x3f800000u,
                             levels - level});
  return fileOf(nodes);
}

// What the tool reads as a weight file is bounded: a tree deeper than a
// word has bits (whose text would grow with the square of its depth), a
// file larger than any table, and a name that leads to no regular file
// (a FIFO would wait for a writer forever) are refused unread or unshown.
TEST_F(ToolTest, WeightFilesBeyondAnyTableAreRefused) {
  writeFile("deepest.dat", chainFile(32));
  writeFile("deeper.dat", chainFile(33));
  writeFile("large.dat", emptyTable);
  std::filesystem::resize_file(workDir / "large.dat",
                               marrowdale::Weights::largestFile + 1);
  ASSERT_EQ(mkfifo((workDir / "fifo.dat").c_str(), 0600), 0);
  const std::string deeper =
      "tree of type 0, kind 0 deeper than 32 levels, one for each bit of a "
      "word";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {{"check", "deepest.dat"},
       0,
       "complete " + std::to_string(1092 + 32 * 16) + " bytes 32 nodes\n",
       ""},
      {{"check", "deeper.dat"}, 1, deeper + "\n", ""},
      {{"dump", "deeper.dat"},
       2,
       "",
       "marrowdale: deeper.dat: not a whole weight file: " + deeper + "\n"},
      {{"info", "large.dat"},
       2,
       "",
       "marrowdale: large.dat: larger than 268435456 bytes, more than any "
       "file of its kind\n"},
      {{"info", "fifo.dat"},
       2,
       "",
       "marrowdale: fifo.dat: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const RunResult result = tool(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
  }
  // info shows what the utility's loader takes of a deeper file; the
  // evaluator walks no such tree, so the table has no centipawn scale.
  const RunResult info = tool({"info", "deeper.dat"});
  EXPECT_EQ(info.exitStatus, 0) << info.errors;
  EXPECT_NE(info.output.find("whole: no (" + deeper + ")\n"), std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("centipawn scale: none (the evaluator refuses "
                             "the table: "),
            std::string::npos)
      << info.output;
  const RunResult infoJson = tool({"info", "deeper.dat", "--json"});
  ASSERT_EQ(infoJson.exitStatus, 0) << infoJson.errors;
  EXPECT_TRUE(Json::parse(infoJson.output)["centipawnScale"].is_null());

  // The deepest whole tree's text: one line a node, each within the
  // indent of its depth and the names of its bits.
  const RunResult dump = tool({"dump", "deepest.dat"});
  ASSERT_EQ(dump.exitStatus, 0) << dump.errors;
  EXPECT_EQ(std::count(dump.output.begin(), dump.output.end(), '\n'), 33);
  EXPECT_LT(dump.output.size(), size_t{64} << 10);
}

// dump --json is written node by node, laid out exactly as the whole
// document would be when indented by two blanks, so that scripts reading
// it see the same text.
TEST_F(ToolTest, DumpJsonIsLaidOutAsOneDocument) {
  std::vector<FileNode> odd = smallTree;
  odd.push_back({13, 5, 1u << 31, 0, 0x7fc00001u, 1});  // a NaN
  writeFile("odd.dat", fileOf(odd));
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"dump", learnedTable, "--json", "--kind", "queen"},
           {"dump", learnedTable, "--json", "--type", "3"},
           {"dump", "odd.dat", "--json"},
           {"dump", "odd.dat", "--json", "--kind", "king", "--type", "13"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const RunResult result = tool(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(nlohmann::ordered_json::parse(result.output).dump(2) + "\n",
              result.output);
  }
}
