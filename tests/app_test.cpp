// The console dialogue, driven through the real executable: piped input,
// a fresh working directory per run, and the whole output compared. Also
// the board tools of the companion program, marrowdale perft and replay, as
// a user calls them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"

// What every run writes before its first question: the empty first line
// and the banner.
static const std::string banner =
    "\n"
    "---------------------------------------------------------\n"
    "          Marrowdale - Learning Utility\n"
    "---------------------------------------------------------\n"
    "Author: the Marrowdale authors <authors@marrowdale.invalid>\n"
    "Copyright: the Marrowdale licence holder\n"
    "Home page: https://marrowdale.invalid/\n"
    "Version: i4\n\n"
    "Tip: Consult the file readme.txt for a short introduction\n"
    "     to the Marrowdale learning utility.\n"
    "---------------------------------------------------------\n\n";
static const std::string noNetwork = "Error: network.dat file not found!\n";
static const std::string firstQuestion =
    "Enter the name of a pgn file or type 'quit' to exit: ";
static const std::string nextQuestion =
    "Load another file? ('somefile.pgn' or 'no'): ";

// The line of a run whose names gave no game, after which it ends.
static const std::string nothingLearned =
    "Error: no game was read; nothing is learned, and network.dat stays as "
    "it is.\n";

// A network.dat holding only the version word and the end item: read
// without a message.
static const std::vector<char> emptyNetwork = {1, 0, 0, 0, 0, 0,
                                               0, 0, 2, 0, 0, 0};

class Dialogue : public InWorkDir {
 protected:
  RunResult run(const std::string& input) {
    return runProgram("marrowdale-learn", {}, input, workDir);
  }
};

TEST_F(Dialogue, QuitAtTheFirstQuestionEndsAfterIt) {
  RunResult result = run("quit\n");
  EXPECT_EQ(result.output, banner + noNetwork + firstQuestion);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(exists("network.dat"));
}

TEST_F(Dialogue, QuitLeavesAnExistingNetworkAsItWas) {
  writeFile("network.dat",
            std::string(emptyNetwork.begin(), emptyNetwork.end()));
  RunResult result = run("quit");  // the last word needs no line end
  EXPECT_EQ(result.output, banner + firstQuestion);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readFile("network.dat"), emptyNetwork);
  // A run that never saves keeps no copy of the file either.
  EXPECT_EQ(names(), std::vector<std::string>{"network.dat"});
}

// Input that ends before "quit" or "no": every file named is read (the
// second question follows each), then the run ends on a fresh line without
// learning and without touching network.dat.
TEST_F(Dialogue, EndOfInputEndsTheRunLikeQuit) {
  struct Case {
    const char* input;
    int namesRead;
  };
  const Case cases[] = {
      {"", 0},
      {" \t\n\n", 0},
      {"games.pgn\n", 1},
      {"first.pgn second.pgn\n", 2},  // two names on one line
      {"QUIT\n", 1},                  // case matters: a file name
      {"quitting\n", 1},
      {"no\n", 1},              // "no" only counts at the second
      {"games.pgn quit\n", 2},  // "quit" only counts at the first
      {"games.pgn NO nothing\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input '" << c.input << "'");
    RunResult result = run(c.input);
    std::string expected = banner + noNetwork + firstQuestion;
    for (int i = 0; i < c.namesRead; ++i) expected += nextQuestion;
    EXPECT_EQ(result.output, expected + "\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(exists("network.dat"));
  }
}

// Standard input that is no typed dialogue: binary noise, one word of
// 16 MB, CRLF line ends and NUL bytes. Each word is one answer; none may
// open a file it does not name.
TEST_F(Dialogue, HostileInputIsReadWordByWord) {
  writeFile("games.pgn", "[Event \"a\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n");
  writeFile("gam", "[Event \"b\"]\n\n1. d4 d5 0-1\n");

  // Noise with no 'q' and no 'n', so that it holds neither "quit" nor "no";
  // small enough that the questions it draws fit in the pipe.
  std::mt19937 generator(20261218);
  std::string noise;
  while (noise.size() < 4000) {
    const char c = static_cast<char>(generator());
    if (c != 'q' && c != 'n') noise.push_back(c);
  }
  std::istringstream words(noise);
  int32_t wordCount = 0;
  for (std::string word; words >> word;) ++wordCount;
  ASSERT_GT(wordCount, 10);

  struct Case {
    const char* what;
    std::string input;
    int32_t names;      // words taken as file names
    const char* games;  // the progress dots of the learning, if it runs
  };
  const Case cases[] = {
      {"noise", noise, wordCount, nullptr},
      {"one long word", std::string(16 << 20, 'x') + "\nno\n", 1, ""},
      {"CRLF line ends", "games.pgn\r\nno\r\n", 1, "."},
      // The name is not cut at its NUL: "gam" is not loaded for it.
      {"NUL in a name", std::string("gam\0es.pgn\nno\n", 14), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(workDir / "network.dat");  // a learning writes it
    RunResult result = run(c.input);
    std::string expected = banner + noNetwork + firstQuestion;
    for (int32_t i = 0; i < c.names; ++i) expected += nextQuestion;
    if (c.games == nullptr) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.output, expected + "\n");
      continue;
    }
    // A name that reads no game learns nothing.
    if (std::string(c.games).empty()) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.output, expected + "\n" + nothingLearned);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0);
    expected += "\nProcessing pgn games: " + std::string(c.games) + " done.\n";
    EXPECT_EQ(result.output.substr(0, expected.size()), expected);
  }
}

// After "no" the learning runs once over the games of every name given, a
// file named twice counting twice and a missing file adding nothing: one
// progress dot per replayed game, then the time line.
TEST_F(Dialogue, NoRunsTheLearningOverEveryFileNamed) {
  writeFile("one.pgn", "[Event \"a\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n");
  writeFile("two.pgn",
            "[Event \"b\"]\n\n1. d4 d5 0-1\n\n"
            "[Event \"c\"]\n\n1. c4 e5 *\n\n"  // no result: no dot
            "[Event \"d\"]\n\n1. Nf3 1/2-1/2\n");
  RunResult result = run("one.pgn two.pgn\nmissing.pgn one.pgn no\n");

  std::string dialogue = banner + noNetwork + firstQuestion + nextQuestion +
                         nextQuestion + nextQuestion + nextQuestion + "\n";
  ASSERT_EQ(result.output.substr(0, dialogue.size()), dialogue);
  std::string learning = result.output.substr(dialogue.size());
  EXPECT_EQ(learning.rfind("Processing pgn games: .... done.\n\n", 0), 0u)
      << learning;
  EXPECT_TRUE(std::regex_search(learning,
                                std::regex("\nTime: [0-9.e+-]+ seconds\n\n$")))
      << learning;
  EXPECT_EQ(learning.find("Time: "), learning.rfind("Time: "));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(exists("network.dat"));
}

static std::string goldenFile(const std::string& name) {
  std::ifstream file(MARROWDALE_SOURCE_DIR "/tests/golden/" + name,
                     std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The learning output with `line` after the first save, which follows the
// first fitting's dots.
static std::string withLineAfterFirstSave(std::string learning,
                                          const std::string& line) {
  const std::string fitted = " done.\n";
  const size_t save =
      learning.find(fitted, learning.find("Weight fitting ")) + fitted.size();
  return learning.insert(save, line);
}

// The whole program over the golden game file: everything the learning
// writes (the time aside) and the weight file must be exactly the pinned
// ones, so a change of behaviour anywhere shows up here. Whatever
// network.dat the run starts from, its types 6 to 13 are fitted afresh and
// the file it leaves is the golden one; the file it started from is kept
// by the first save, which says so in one line.
TEST_F(Dialogue, LearningRunMatchesTheGoldenRun) {
  const std::string learning = goldenFile("learn_run.txt");
  const std::string network = goldenFile("learn_run.dat");
  ASSERT_FALSE(learning.empty());
  ASSERT_FALSE(network.empty());
  struct Case {
    const char* what;
    std::string start;  // network.dat before the run; empty for none
    std::string loadMessage;
    std::string keptLine;
    const char* keptName;  // where the start file is kept; nullptr for none
  };
  const std::string refusedKept =
      "The refused network.dat is kept as network.dat.refused.\n";
  const Case cases[] = {
      {"no network.dat", "", noNetwork, "", nullptr},
      {"the golden network.dat", network, "",
       "The network.dat read at start is kept as network.dat.previous.\n",
       "network.dat.previous"},
      {"a network.dat of the wrong version", std::string(4, '\0'),
       "Error: wrong version of the network.dat file!\n", refusedKept,
       "network.dat.refused"},
      {"a damaged network.dat",
       std::string(emptyNetwork.begin(), emptyNetwork.begin() + 4) +
           std::string("\0\0\0\0\0\0\0\0\x0e\0\0\0", 12),
       "Error: network.dat is damaged: piece kind 14 selected at byte 4; no "
       "weights were loaded.\n",
       refusedKept, "network.dat.refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(workDir);
    std::filesystem::create_directory(workDir);
    if (!c.start.empty()) writeFile("network.dat", c.start);

    RunResult result =
        run(MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn no\n");
    const std::string head = banner + c.loadMessage + firstQuestion +
                             nextQuestion + "\n" +
                             withLineAfterFirstSave(learning, c.keptLine);
    ASSERT_EQ(result.output.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(result.output.substr(head.size()),
                                 std::regex("Time: [0-9.e+-]+ seconds\n\n")))
        << result.output.substr(head.size());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(holds("network.dat", network))
        << "network.dat differs from tests/golden/learn_run.dat";
    std::vector<std::string> expectedNames = {"network.dat"};
    if (c.keptName != nullptr) {
      expectedNames.push_back(c.keptName);
      EXPECT_TRUE(holds(c.keptName, c.start))
          << c.keptName << " is not the file the run started from";
    }
    EXPECT_EQ(names(), expectedNames);
  }
}

// The golden run on any number of threads: one, an even and an odd split,
// more threads than CI has cores, and the machine's default given either
// way. The output and the weight file are those of the one-thread run.
TEST_F(Dialogue, LearningRunMatchesTheGoldenRunOnAnyNumberOfThreads) {
  const std::string learning = goldenFile("learn_run.txt");
  const std::string network = goldenFile("learn_run.dat");
  ASSERT_FALSE(learning.empty());
  ASSERT_FALSE(network.empty());
  const std::vector<std::vector<std::string>> options = {
      {"--threads", "1"}, {"--threads", "2"},  {"--threads=3"},
      {"--threads", "8"}, {"--threads", "17"}, {}};
  const std::string head =
      banner + noNetwork + firstQuestion + nextQuestion + "\n" + learning;
  for (const std::vector<std::string>& arguments : options) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::filesystem::remove_all(workDir);
    std::filesystem::create_directory(workDir);
    RunResult result = runProgram(
        "marrowdale-learn", arguments,
        MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn no\n", workDir);
    ASSERT_EQ(result.output.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(result.output.substr(head.size()),
                                 std::regex("Time: [0-9.e+-]+ seconds\n\n")));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(holds("network.dat", network))
        << "network.dat differs from tests/golden/learn_run.dat";
  }
}

// The golden games packed by zstd give the golden run, byte for byte (the
// exactness gate checks gzip and xz too). A file that opens but does not
// read to its end (packed data cut short or damaged) adds none of its
// games and says so on standard error; the games of the other files are
// learned as ever.
TEST_F(Dialogue, PackedFilesGiveThePlainRunAndBrokenOnesAddNoGames) {
  const std::string learning = goldenFile("learn_run.txt");
  const std::string network = goldenFile("learn_run.dat");
  ASSERT_FALSE(learning.empty());
  const std::string head =
      banner + noNetwork + firstQuestion + nextQuestion + "\n" + learning;
  for (const char* suffix : {".zst"}) {
    SCOPED_TRACE(suffix);
    std::filesystem::remove_all(workDir);
    std::filesystem::create_directory(workDir);
    RunResult result =
        runProgram("marrowdale-learn", {"--threads", "2"},
                   MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn" +
                       std::string(suffix) + " no\n",
                   workDir);
    ASSERT_EQ(result.output.substr(0, head.size()), head);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(holds("network.dat", network));
  }

  std::filesystem::remove_all(workDir);
  std::filesystem::create_directory(workDir);
  const std::string packed = goldenFile("learn_run.pgn.zst");
  writeFile("cut.pgn.zst", packed.substr(0, packed.size() / 2));
  writeFile("one.pgn", "[Event \"a\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n");
  RunResult result = run("cut.pgn.zst one.pgn no\n");
  const std::string dialogue =
      banner + noNetwork + firstQuestion + nextQuestion + nextQuestion + "\n";
  ASSERT_EQ(result.output.substr(0, dialogue.size()), dialogue);
  EXPECT_EQ(result.output.find("Processing pgn games: . done.\n\n"),
            dialogue.size());
  EXPECT_EQ(result.errors,
            "Error: cut.pgn.zst: the zstd data ends early: the file is cut "
            "short; no game of it is read.\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// A thread count that is no count, or any other argument, is refused in
// one line on standard error with status 2 before anything is written or
// read: no banner, no question, no network.dat.
TEST_F(Dialogue, RefusesABadThreadCountBeforeAnything) {
  const std::string rule = "a whole number from 1 to 1024";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--threads", "abc"}, "--threads abc: the thread count must be " + rule},
      {{"--threads", "0"}, "--threads 0: the thread count must be " + rule},
      {{"--threads", "-2"}, "--threads -2: the thread count must be " + rule},
      {{"--threads", "+2"}, "--threads +2: the thread count must be " + rule},
      {{"--threads", "4x"}, "--threads 4x: the thread count must be " + rule},
      {{"--threads", " 4"}, "--threads  4: the thread count must be " + rule},
      {{"--threads", ""}, "--threads : the thread count must be " + rule},
      {{"--threads", "1025"},
       "--threads 1025: the thread count must be " + rule},
      {{"--threads", "99999999999999999999999"},
       "--threads 99999999999999999999999: the thread count must be " + rule},
      {{"--threads=zero"}, "--threads zero: the thread count must be " + rule},
      {{"--threads"}, "--threads needs a thread count"},
      {{"--threads", "2", "--threads", "x"},
       "--threads x: the thread count must be " + rule},
      {{"--thread", "2"},
       "unknown argument '--thread'; the one option is --threads N"},
      {{"games.pgn"},
       "unknown argument 'games.pgn'; the one option is --threads N"},
  };
  writeFile("games.pgn", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    RunResult result =
        runProgram("marrowdale-learn", c.arguments, "quit\n", workDir);
    EXPECT_EQ(result.errors, "marrowdale-learn: " + c.message + "\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(names(), std::vector<std::string>{"games.pgn"});
  }
}

// A run killed after its first save has replaced network.dat with a whole
// file, in which the types it had not fitted yet hold new trees with zero
// weights; the weights it started from are in network.dat.previous. Its
// restart, killed again, and the restart after that, which finishes, keep
// them there and say so at start; the finished file is the one an
// uninterrupted run leaves, and a run started from it keeps it in turn.
TEST_F(Dialogue, FinishedWeightsOutliveKillsAndRestarts) {
  // A table of the type 2, which no run trains: every file of the runs
  // carries its node, so the finished file differs from the golden one.
  const std::string start =
      std::string("\1\0\0\0\0\0\0\0\1\0\0\0\2\0\0\0", 16) +
      std::string("\x10\0\0\0\0\0\0\0\0\0\x80\x3f\1\0\0\0", 16) +
      std::string("\0\0\0\0\2\0\0\0", 8);
  const std::string games =
      MARROWDALE_SOURCE_DIR "/tests/golden/learn_run.pgn no\n";
  const std::string unfinishedStart =
      "The network.dat read at start was left by a run that did not "
      "finish; the last finished run's weights are kept in "
      "network.dat.previous.\n";
  auto runUntil = [&](const std::string& text) {
    return runProgram("marrowdale-learn", {}, games, workDir, size_t{1} << 20,
                      text);
  };
  auto told = [&](const RunResult& result) {
    return result.output.find(unfinishedStart) != std::string::npos;
  };

  // The file an uninterrupted run leaves, in a folder of its own.
  writeFile("network.dat", start);
  ASSERT_EQ(runUntil("").exitStatus, 0);
  const std::vector<char> whole = readFile("network.dat");
  ASSERT_TRUE(holds("network.dat.previous", start));
  std::filesystem::remove_all(workDir);
  std::filesystem::create_directory(workDir);
  writeFile("network.dat", start);

  // The second type's fitting dots come only after the first save.
  RunResult first = runUntil("Fitting weights of positiontype 7.");
  EXPECT_EQ(first.exitStatus, -1);
  EXPECT_FALSE(told(first));
  EXPECT_TRUE(holds("network.dat.previous", start));
  EXPECT_FALSE(holds("network.dat", start));
  RunResult check =
      runProgram("marrowdale", {"check", "network.dat"}, "", workDir);
  EXPECT_EQ(check.exitStatus, 0) << check.output;

  RunResult second = runUntil("Fitting weights of positiontype 9.");
  EXPECT_EQ(second.exitStatus, -1);
  EXPECT_TRUE(told(second)) << second.output;
  EXPECT_TRUE(holds("network.dat.previous", start));

  // A kill that lands inside a save (the golden types fit in moments, so
  // on a loaded machine the next save may be under way) leaves its
  // temporary file, which nothing reads; a user removes it, as the README
  // says, before the names left by a finished run are looked at.
  for (const auto& entry : std::filesystem::directory_iterator(workDir))
    if (entry.path().filename().string().find(".saving.") != std::string::npos)
      std::filesystem::remove(entry.path());

  RunResult third = runUntil("");
  EXPECT_EQ(third.exitStatus, 0);
  EXPECT_TRUE(told(third)) << third.output;
  EXPECT_TRUE(holds("network.dat.previous", start));
  EXPECT_EQ(readFile("network.dat"), whole);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"network.dat", "network.dat.previous"}));

  RunResult fourth = runUntil("Fitting weights of positiontype 7.");
  EXPECT_EQ(fourth.exitStatus, -1);
  EXPECT_FALSE(told(fourth));
  EXPECT_EQ(readFile("network.dat.previous"), whole);
}

static const std::string startFen =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class PerftTool : public InWorkDir {
 protected:
  RunResult runPerft(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "perft");
    return runProgram("marrowdale", arguments, "", workDir);
  }
};

TEST_F(PerftTool, CountsAndDividesLegalMovePaths) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{startFen, "3"}, "8902\n"},
      // Promotions below the first ply, to every piece (published figure).
      {{"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "3"}, "9483\n"},
      // The generator's queen record is also played as bishop and rook.
      {{"8/P6k/8/8/8/8/8/K7 w - - 0 1", "1", "divide"},
       "a1b1 1\na1a2 1\na1b2 1\na7a8q 1\na7a8b 1\na7a8r 1\na7a8n 1\n7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " depth " + c.arguments[1]);
    RunResult result = runPerft(c.arguments);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(PerftTool, RefusesUnusableArguments) {
  const std::vector<std::string> cases[] = {
      {startFen},
      {startFen, "0"},
      {startFen, "3x"},
      {startFen, "3", "split"},
      {"8/8/8/8/8/8/8/K7 w - - 0 1", "1"},  // no black king
      // The side not to move is in check: no legal position.
      {"k6R/8/8/8/8/8/8/K7 w - - 0 1", "2"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    RunResult result = runPerft(arguments);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 2);
  }
}

using ReplayTool = InWorkDir;

// One game per case: its result code, the moves made, and the last line
// printed (the final position, or why the replay stopped).
TEST_F(ReplayTool, ReplaysUntilTheBoardRefuses) {
  std::string shuffle;  // 200 moves of knights going back and forth
  for (int move = 1; move <= 200; ++move)
    shuffle += std::to_string(move) + (move % 2 ? ". Nf3 Nf6 " : ". Ng1 Ng8 ");
  struct Case {
    std::string pgn;
    int result;
    size_t moves;
    std::string lastLine;
  };
  const Case cases[] = {
      {"1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0", 1, 7,
       "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b"},
      {"[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n1. O-O Kd7 0-1", -1, 2,
       "8/3k4/8/8/8/8/8/5RK1 w"},
      {"1. e4 e5 2. Ke3 *", 2, 2, "stopped at token 4 'Ke3': no such move"},
      {"1. e4 e9 0-1", -1, 1, "stopped at token 2 'e9': token not decodable"},
      {"[FEN \"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1\"]\n1. Kg2 1-0", 1, 0,
       "stopped at token 1 'Kg2': side not to move in check"},
      {"[FEN \"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1\"]\n1. Bd3 0-1", -1, 0,
       "stopped at token 1 'Bd3': move leaves its king attacked"},
      {shuffle + "1/2-1/2", 0, 398, "stopped at token 598 'Ng1': move limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pgn.substr(0, 60));
    writeFile("game.pgn", "[Event \"case\"]\n" + c.pgn + "\n");
    RunResult result =
        runProgram("marrowdale", {"replay", "game.pgn"}, "", workDir);
    std::vector<std::string> lines;
    std::istringstream output(result.output);
    for (std::string line; std::getline(output, line);) lines.push_back(line);

    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "game 0 result " + std::to_string(c.result));
    EXPECT_EQ(lines[1].rfind("start ", 0), 0u);
    bool stopped = c.lastLine.rfind("stopped", 0) == 0;
    EXPECT_EQ(lines.size(), 2 + c.moves + (stopped ? 1 : 0));
    EXPECT_EQ(lines.back(), c.lastLine);
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(ReplayTool, NumbersGamesAcrossFilesInLoadOrder) {
  writeFile("one.pgn", "[Event \"a\"]\n1. e4 *\n[Event \"b\"]\n1. d4 1-0\n");
  writeFile("two.pgn", "[FEN \"4k3/8/8/8/8/8/8/4K3 b - - 0 1\"]\n1... Kd7");
  RunResult result =
      runProgram("marrowdale", {"replay", "one.pgn", "two.pgn"}, "", workDir);
  EXPECT_EQ(result.output,
            "game 0 result 2\n"
            "start rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n"
            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b\n"
            "game 1 result 1\n"
            "start rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n"
            "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b\n"
            "game 2 result 2\n"
            "start 4k3/8/8/8/8/8/8/4K3 b\n"
            "8/3k4/8/8/8/8/8/4K3 w\n");
  EXPECT_EQ(result.exitStatus, 0);
}
