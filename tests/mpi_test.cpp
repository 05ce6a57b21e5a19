// marrowdale learn --mpi under mpirun, ranks on this machine: every rank
// count and thread count gives the weight file, the summary and the JSON
// figures of one process, and a failure on one rank ends every rank with
// one message and no weight file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"

using Json = nlohmann::json;

namespace {

const std::string sourceDir = MARROWDALE_SOURCE_DIR;
const std::string program = std::string(MARROWDALE_BINARY_DIR) + "/marrowdale";
const std::string goldenPgn = sourceDir + "/tests/golden/learn_run.pgn";
const std::string mpirun = "/usr/bin/mpirun";

class MpiLearn : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    // OpenMPI refuses to start ranks as root (as CI runs) unless told
    // twice; more ranks than processors are asked for on small machines.
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  }

  // marrowdale learn on one process, or under mpirun on `ranks` ranks.
  RunResult learn(size_t ranks, const std::string& out,
                  const std::vector<std::string>& options,
                  const std::string& pgn = goldenPgn) {
    std::vector<std::string> arguments = {"learn", pgn, "--out", out};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (ranks == 0) return runProgram(program, arguments, "", workDir);
    std::vector<std::string> started = {"-np", std::to_string(ranks),
                                        "--oversubscribe", program};
    started.insert(started.end(), arguments.begin(), arguments.end());
    started.push_back("--mpi");
    return runProgram(mpirun, started, "", workDir);
  }

  std::string bytesOf(const std::string& name) {
    const std::vector<char> bytes = readFile(name);
    return {bytes.begin(), bytes.end()};
  }
};

// The summary without its time, and with the weight file's name made one.
std::string summaryOf(const std::string& output, const std::string& out) {
  std::string text =
      std::regex_replace(output, std::regex("time: [^\n]*\n"), "time\n");
  return std::regex_replace(text, std::regex(out), "OUT");
}

}  // namespace

// One, two and three ranks, on one thread and on two, in the default mode
// and in the recommended one: the bytes of one process, with the same
// summary (and, for the recommended mode, the same JSON figures).
TEST_F(MpiLearn, RanksGiveTheBytesOfOneProcess) {
  const std::vector<std::string> modes[] = {
      {},
      {"--fit", "ridge", "--prior", "material", "--mirror", "--moves",
       "legal"}};
  for (size_t mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "default mode" : "recommended mode");
    const std::string base = "one" + std::to_string(mode);
    std::vector<std::string> options = modes[mode];
    options.insert(options.end(), {"--threads", "2"});
    const RunResult one = learn(0, base + ".dat", options);
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    std::vector<std::string> jsonOptions = options;
    jsonOptions.push_back("--json");
    Json oneJson;
    if (mode == 1) {
      const RunResult run = learn(0, base + "j.dat", jsonOptions);
      ASSERT_EQ(run.exitStatus, 0) << run.errors;
      oneJson = Json::parse(run.output);
    }
    const std::string bytes = bytesOf(base + ".dat");
    ASSERT_GT(bytes.size(), 50000u);
    for (const size_t ranks : {1, 2, 3}) {
      for (const char* threads : {"1", "2"}) {
        // The recommended mode on two threads only: the default mode
        // holds every thread count already.
        if (mode == 1 && std::string(threads) == "1") continue;
        SCOPED_TRACE(std::to_string(ranks) + " ranks, " + threads + " threads");
        std::string out = "r";
        out += std::to_string(mode);
        out += std::to_string(ranks);
        out += threads;
        out += ".dat";
        std::vector<std::string> shared = modes[mode];
        shared.insert(shared.end(), {"--threads", threads});
        const RunResult run = learn(ranks, out, shared);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_TRUE(bytesOf(out) == bytes) << out << " differs";
        EXPECT_EQ(summaryOf(run.output, out),
                  summaryOf(one.output, base + ".dat"));
        EXPECT_EQ(run.errors, "");
        if (mode == 1 && ranks == 3) {
          shared.push_back("--json");
          const RunResult json = learn(ranks, "j" + out, shared);
          ASSERT_EQ(json.exitStatus, 0) << json.errors;
          Json figures = Json::parse(json.output);
          Json expected = oneJson;
          // The weight file's name differs, in "out" and in the message
          // that it was not found.
          for (Json* document : {&figures, &expected}) {
            document->erase("seconds");
            document->erase("out");
            ASSERT_EQ((*document)["messages"].size(), 1u);
            document->erase("messages");
          }
          EXPECT_EQ(figures, expected);
        }
      }
    }
  }
}

// A file that one rank cannot read (here rank 1 is given another name)
// ends every rank: rank 0 says so in the run's one line, every rank ends
// with the status of bad input, and no weight file is written.
TEST_F(MpiLearn, AFailureOnOneRankIsTheRunsOneMessage) {
  const RunResult run =
      runProgram(mpirun,
                 {"-np", "1", "--oversubscribe", program, "learn", goldenPgn,
                  "--out", "network.dat", "--mpi", ":", "-np", "1", program,
                  "learn", "missing.pgn", "--out", "network.dat", "--mpi"},
                 "", workDir);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, "");
  // The tool's lines, without mpirun's own notice of the status.
  std::string said;
  std::istringstream lines(run.errors);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("marrowdale")) said += line + "\n";
  EXPECT_EQ(said, "marrowdale: rank 1: missing.pgn: no such file\n");
  EXPECT_FALSE(exists("network.dat"));
}

// A save that fails on rank 0 (under a limit on the size of files) stops
// every rank at the same step, as it stops one process: the same status,
// the same summary and the same one line on standard error.
TEST_F(MpiLearn, AFailedSaveStopsEveryRankAsItStopsOneProcess) {
  auto limited = [&](const std::string& folder, size_t ranks) {
    std::filesystem::create_directories(workDir / folder);
    const char* script =
        ranks > 0 ? "ulimit -f 100 && exec \"$0\" learn \"$1\" --json --mpi"
                  : "ulimit -f 100 && exec \"$0\" learn \"$1\" --json";
    std::vector<std::string> arguments = {"/bin/sh", "-c", script, program,
                                          goldenPgn};
    if (ranks == 0)
      return runProgram("/bin/sh", {arguments.begin() + 1, arguments.end()}, "",
                        (workDir / folder).string());
    arguments.insert(arguments.begin(),
                     {"-np", std::to_string(ranks), "--oversubscribe"});
    return runProgram(mpirun, arguments, "", (workDir / folder).string());
  };
  const RunResult one = limited("one", 0);
  ASSERT_EQ(one.exitStatus, 1) << one.errors;
  Json expected = Json::parse(one.output);
  EXPECT_EQ(expected["saved"], false);
  // The temporary file's name holds its process's number.
  auto plain = [](std::string text) {
    return std::regex_replace(text, std::regex("saving\\.[0-9]+"), "saving");
  };
  expected.erase("seconds");
  expected["saveError"] = plain(expected["saveError"]);
  for (const size_t ranks : {2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const RunResult run = limited(std::to_string(ranks) + "ranks", ranks);
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    Json figures = Json::parse(run.output);
    figures.erase("seconds");
    figures["saveError"] = plain(figures["saveError"]);
    EXPECT_EQ(figures, expected);
    std::string said;
    std::istringstream lines(run.errors);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("marrowdale")) said += line + "\n";
    EXPECT_EQ(plain(said), plain(one.errors));
  }
}
