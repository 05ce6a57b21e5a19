// Both programs run as a hostile user and a small machine would run them:
// short of memory in the fitting, on names that give no game, on packed
// bombs that unpack to one endless game, with standard input closed or a
// folder, on a zstd window that does not fit, among the temporary files of
// killed runs and on packed files that hold no text. Each case is one
// shell command run in a fresh folder, with what it must print, its exit
// status and what the folder must hold after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/SharedData.h"
#include "tests/WorkDir.h"

namespace {

const std::string golden = MARROWDALE_SOURCE_DIR "/tests/golden";
const std::string outOfMemory =
    "Error: out of memory; the run ends here. network.dat keeps the weights "
    "of the last save.\n";
const std::string nothingLearned =
    "Error: no game was read; nothing is learned, and network.dat stays as "
    "it is.\n";
const std::string unfinishedStart =
    "The network.dat read at start was left by a run that did not finish; "
    "the last finished run's weights are kept in network.dat.previous.\n";

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The command with {learn}, {tool}, {uci}, {golden} and {shared} put in.
std::string withPaths(std::string command) {
  const std::pair<std::string, std::string> names[] = {
      {"{learn}", MARROWDALE_BINARY_DIR "/marrowdale-learn --threads 2"},
      {"{tool}", MARROWDALE_BINARY_DIR "/marrowdale"},
      {"{uci}", MARROWDALE_BINARY_DIR "/marrowdale-uci"},
      {"{golden}", golden},
      {"{shared}", sharedDataFolder.string()}};
  for (const auto& [name, path] : names)
    for (size_t at; (at = command.find(name)) != std::string::npos;)
      command.replace(at, name.size(), path);
  return command;
}

// The number of a process that has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class HostileRuns : public InWorkDir {
 protected:
  // What a case starts from: the table of a finished run as network.dat.
  void startFromFinishedTable() {
    writeFile("network.dat", fileBytes(golden + "/learn_run.dat"));
  }
  // The table it started from is network.dat, or is kept beside an
  // unfinished one that a journal names, so that the next run says so.
  void expectStartTableKept() {
    const std::string start = fileBytes(golden + "/learn_run.dat");
    if (holds("network.dat", start)) return;
    EXPECT_TRUE(holds("network.dat.previous", start));
    const RunResult next =
        runProgram("marrowdale-learn", {}, "quit\n", workDir.string());
    EXPECT_NE(next.output.find(unfinishedStart), std::string::npos)
        << next.output;
  }
};

// Each case: what it is, whether it needs the shared games or runs under an
// address-space limit (which the sanitizers' shadow memory ignores: the
// plain build only), what the folder holds first, the command, and what
// must come of it.
struct Case {
  const char* what;
  bool sharedGames;
  bool underLimit;
  std::function<void()> setUp;
  std::string command;
  int status;
  std::string errors;      // standard error, as a regular expression
  std::string outputEnds;  // how standard output ends
  std::function<void(const RunResult&)> check;
};

}  // namespace

TEST_F(HostileRuns, EveryRunEndsAsDocumentedAndKeepsTheLearnedTable) {
  const pid_t dead = endedProcess();
  const std::string deadTemporaries[] = {
      "network.dat.saving." + std::to_string(dead),
      "network.dat.saving." + std::to_string(dead) + ".2",
      "network.dat.previous.saving." + std::to_string(dead),
      "network.dat.journal.saving." + std::to_string(dead)};
  const std::string liveTemporary =
      "network.dat.saving." + std::to_string(getpid());
  const std::string finished = fileBytes(golden + "/learn_run.dat");
  const std::string shared =
      "{shared}/selfplay-plain.pgn {shared}/selfplay-annotated.pgn";
  // A game file of 400 MB, packed by zstd on the way, after which the
  // golden games follow in the same file.
  auto bomb = [](const std::string& text) {
    return "(" + text +
           "; printf '\\n'; cat {golden}/learn_run.pgn) | zstd -q -1 > "
           "bomb.pgn.zst && ";
  };
  const std::string bytes400 = "head -c 400000000 /dev/zero";
  auto learnsTheGoldenGames = [&](const RunResult& run) {
    EXPECT_NE(run.output.find("Processing pgn games: ........ done."),
              std::string::npos);
    EXPECT_TRUE(holds("network.dat", finished));
  };
  auto toolLearnsTheGoldenGames = [&](const RunResult& run) {
    EXPECT_NE(run.output.find("harvest: 8 games replayed\n"),
              std::string::npos);
    EXPECT_TRUE(holds("network.dat", finished));
  };
  // No file is written, moved or left beside them: no journal, no copy.
  auto nothingChanged = [&](const RunResult&) {
    EXPECT_TRUE(holds("network.dat", finished));
    EXPECT_TRUE(holds("network.dat.previous", "an older table"));
    for (const std::string& name : names()) {
      if (name.starts_with("network.dat.")) {
        EXPECT_EQ(name, "network.dat.previous");
      }
    }
  };
  auto withOlderTable = [&]() {
    startFromFinishedTable();
    writeFile("network.dat.previous", "an older table");
  };
  // A zstd frame that asks for a window of 2 GiB (as zstd --long=31 packs
  // a stream), holding the golden games in one raw block.
  auto withWindowFrame = [&]() {
    withOlderTable();
    const std::string games = fileBytes(golden + "/learn_run.pgn");
    const uint32_t block = static_cast<uint32_t>(games.size()) << 3 | 1;
    std::string frame("\x28\xb5\x2f\xfd\x00\xa8", 6);
    for (int byte = 0; byte < 3; ++byte)
      frame.push_back(static_cast<char>(block >> (8 * byte) & 0xff));
    writeFile("window.pgn.zst", frame + games);
  };
  auto none = []() {};
  auto noCheck = [](const RunResult&) {};

  const Case cases[] = {
      // 1: memory runs out in the fitting, not only in the harvest.
      {"1, marrowdale-learn short of memory in the fitting", true, true,
       [&]() { startFromFinishedTable(); },
       "printf '%s\\n' " + shared +
           " no > names && ulimit -v 400000 && "
           "exec {learn} < names",
       1, "", outOfMemory,
       [&](const RunResult& run) {
         EXPECT_NE(run.output.find("\nFitting weights of positiontype 6.\n"),
                   std::string::npos);
         expectStartTableKept();
       }},
      {"1, marrowdale learn short of memory in the fitting", true, true,
       [&]() { startFromFinishedTable(); },
       "ulimit -v 400000 && exec {tool} learn " + shared + " --threads 2", 2,
       "marrowdale: out of memory\\n", "",
       [&](const RunResult& run) {
         EXPECT_NE(run.output.find("harvest: 11879 games replayed\n"),
                   std::string::npos);
         expectStartTableKept();
       }},

      // 2: no game read, by names that give none, twice over.
      {"2, two runs that read no game", false, false,
       [&]() {
         withOlderTable();
         ASSERT_EQ(mkfifo((workDir / "fifo.pgn").c_str(), 0600), 0);
         const std::string packed = fileBytes(golden + "/learn_run.pgn.gz");
         writeFile("cut.pgn.gz", packed.substr(0, packed.size() / 2));
         writeFile("blank.pgn", " \n\n");
       },
       "printf 'missing.pgn fifo.pgn cut.pgn.gz blank.pgn no\\n' > names && "
       "{learn} < names && exit 9; exec {learn} < names",
       1,
       "(Error: missing.pgn: no such file; no game of it is read\\.\\n"
       "Error: fifo.pgn: not a regular file; no game of it is read\\.\\n"
       "Error: cut.pgn.gz: the gzip data ends early: the file is cut short; "
       "no game of it is read\\.\\n){2}",
       nothingLearned, nothingChanged},

      // 3: bombs: one token, one comment, one movetext of 400 MB, read in
      // a third less memory; 400 MB of NUL bytes is no text at all.
      {"3, a word of 400 MB", false, true, none,
       bomb(bytes400 + " | tr '\\0' x") +
           "ulimit -v 300000 && echo bomb.pgn.zst no | exec {learn}",
       0,
       "Error: bomb.pgn.zst: the game at byte 0 is left out: it holds more "
       "than 67108864 bytes of text\\.\\n",
       "", learnsTheGoldenGames},
      {"3, an unclosed comment of 400 MB", false, true, none,
       bomb("printf '1. e4 {'; " + bytes400 + " | tr '\\0' ' '; printf '}'") +
           "ulimit -v 300000 && echo bomb.pgn.zst no | exec {learn}",
       0,
       "Error: bomb.pgn.zst: the game at byte 0 is left out: it holds more "
       "than 67108864 bytes of text\\.\\n",
       "", learnsTheGoldenGames},
      {"3, endless movetext of 400 MB", false, true, none,
       bomb("yes '1. e4 e5 2. Nf3 Nc6' 2> /dev/null | head -c 400000000") +
           "ulimit -v 300000 && echo bomb.pgn.zst no | exec {learn}",
       0,
       "Error: bomb.pgn.zst: the game at byte 0 is left out: it holds more "
       "than 1048576 tags and tokens\\.\\n",
       "", learnsTheGoldenGames},
      {"3, endless movetext in marrowdale learn", false, true, none,
       bomb("yes '1. e4 e5 2. Nf3 Nc6' 2> /dev/null | head -c 400000000") +
           "ulimit -v 300000 && exec {tool} learn bomb.pgn.zst",
       0,
       "marrowdale: warning: bomb.pgn.zst: the game at byte 0 is left out: "
       "it holds more than 1048576 tags and tokens\\n",
       "", toolLearnsTheGoldenGames},
      {"3, NUL bytes of 400 MB", false, true, none,
       bomb(bytes400) +
           "ulimit -v 300000 && echo bomb.pgn.zst no | exec {learn}",
       1,
       "Error: bomb.pgn.zst: not a PGN file: binary data \\(a NUL byte at "
       "byte 0\\); no game of it is read\\.\\n",
       nothingLearned, noCheck},

      // 4: standard input that cannot be read.
      {"4, eval --batch - with standard input closed", false, false, none,
       "exec {tool} eval {golden}/learn_run.dat --batch - <&-", 2,
       "marrowdale: standard input: cannot be read: Bad file descriptor\\n", "",
       noCheck},
      {"4, eval --batch - reading a folder", false, false, none,
       "exec {tool} eval {golden}/learn_run.dat --batch - < .", 2,
       "marrowdale: standard input: cannot be read: Is a directory\\n", "",
       noCheck},
      {"4, marrowdale-learn with standard input closed", false, false,
       [&]() { startFromFinishedTable(); }, "exec {learn} <&-", 2,
       "marrowdale-learn: standard input: cannot be read: Bad file "
       "descriptor\\n",
       "Enter the name of a pgn file or type 'quit' to exit: \n",
       [&](const RunResult&) {
         EXPECT_EQ(names(), std::vector<std::string>{"network.dat"});
       }},
      {"4, marrowdale-uci reading a folder", false, false, none,
       "exec {uci} {golden}/learn_run.dat < .", 2,
       "marrowdale-uci: standard input: cannot be read: Is a directory\\n", "",
       noCheck},

      // 5: a zstd window of 2 GiB under a limit of 1.5 GB.
      {"5, marrowdale-learn and a zstd window that does not fit", false, true,
       withWindowFrame,
       "ulimit -v 1500000 && echo window.pgn.zst no | exec {learn}", 1,
       "Error: window.pgn.zst: out of memory; no game of it is read\\.\\n",
       nothingLearned, nothingChanged},
      {"5, marrowdale and a zstd window that does not fit", false, true,
       withWindowFrame,
       "ulimit -v 1500000 && exec {tool} replay window.pgn.zst", 2,
       "marrowdale: window.pgn.zst: out of memory\\n", "", noCheck},

      // 6: the temporary files of killed runs.
      {"6, the temporary files of runs killed in a save", false, false,
       [&]() {
         for (const std::string& name : deadTemporaries)
           writeFile(name, "a killed run's table");
         writeFile(liveTemporary, "a live run's table");
       },
       "echo {golden}/learn_run.pgn no | exec {learn}", 0, "", "",
       [&](const RunResult& run) {
         learnsTheGoldenGames(run);
         for (const std::string& name : deadTemporaries)
           EXPECT_FALSE(exists(name)) << name;
         EXPECT_TRUE(holds(liveTemporary, "a live run's table"));
       }},

      // 7: packed files whose unpacked bytes are no text.
      {"7, packed files that hold no text", false, false, withOlderTable,
       "gzip -c {golden}/learn_run.pgn.gz > twice.pgn.gz && "
       "zstd -q -c {golden}/learn_run.pgn.xz > xz.pgn.zst && "
       "xz --format=lzma -c {golden}/learn_run.pgn > alone.pgn.lzma && "
       "echo twice.pgn.gz xz.pgn.zst alone.pgn.lzma no | exec {learn}",
       1,
       "Error: twice.pgn.gz: not a PGN file: binary data \\(a NUL byte at "
       "byte 3\\); no game of it is read\\.\\n"
       "Error: xz.pgn.zst: not a PGN file: binary data \\(a NUL byte at "
       "byte 5\\); no game of it is read\\.\\n"
       "Error: alone.pgn.lzma: not a PGN file: binary data \\(a NUL byte at "
       "byte 1\\); no game of it is read\\.\\n",
       nothingLearned, nothingChanged},
  };
#if defined(__SANITIZE_ADDRESS__)
  const bool limitsHold = false;
#else
  const bool limitsHold = true;
#endif
  const bool sharedThere = !sharedPgnFiles().empty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.underLimit && !limitsHold) || (c.sharedGames && !sharedThere)) {
      std::cout << "skipped, " << c.what
                << (c.sharedGames && !sharedThere
                        ? ": the shared game folder is absent\n"
                        : ": no address-space limit holds under the "
                          "sanitizers\n");
      continue;
    }
    std::filesystem::remove_all(workDir);
    std::filesystem::create_directory(workDir);
    c.setUp();
    if (HasFatalFailure()) return;
    const RunResult run = runProgram("/bin/sh", {"-c", withPaths(c.command)},
                                     "", workDir.string());
    EXPECT_EQ(run.exitStatus, c.status) << run.errors;
    EXPECT_TRUE(std::regex_match(run.errors, std::regex(c.errors)))
        << run.errors;
    EXPECT_TRUE(run.output.ends_with(c.outputEnds)) << run.output.substr(
        run.output.size() > 400 ? run.output.size() - 400 : 0);
    c.check(run);
  }
}
