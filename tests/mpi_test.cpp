// marrowdale learn --mpi under mpirun, ranks on this machine: every rank
// count and thread count gives the weight file, the summary and the JSON
// figures of one process, and a failure on one rank ends every rank with
// one message and no weight file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/MpiRanks.h"
#include "tests/ProgramRun.h"

using Json = nlohmann::json;

namespace {

const std::string sourceDir = MARROWDALE_SOURCE_DIR;
const std::string program = std::string(MARROWDALE_BINARY_DIR) + "/marrowdale";
const std::string goldenPgn = sourceDir + "/tests/golden/learn_run.pgn";

class MpiLearn : public OnRanks {
 protected:
  // marrowdale learn on one process, or under mpirun on `ranks` ranks.
  RunResult learn(size_t ranks, const std::string& out,
                  const std::vector<std::string>& options,
                  const std::string& pgn = goldenPgn) {
    std::vector<std::string> arguments = {"learn", pgn, "--out", out};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (ranks == 0) return runProgram(program, arguments, "", workDir);
    return runOnRanks(ranks, program, arguments);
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
// summary (and, in the recommended mode, the same JSON figures).
TEST_F(MpiLearn, RanksGiveTheBytesOfOneProcess) {
  const std::vector<std::string> modes[] = {
      {},
      {"--fit", "ridge", "--prior", "material", "--mirror", "--moves",
       "legal"}};
  struct Case {
    size_t mode, ranks;
    const char* threads;
  };
  const Case cases[] = {{0, 1, "1"}, {0, 2, "2"}, {0, 3, "1"},
                        {0, 3, "2"}, {1, 2, "2"}, {1, 3, "1"}};
  std::string bytes[2], summaries[2];
  Json figures[2];
  for (size_t mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "default mode" : "recommended mode");
    std::vector<std::string> options = modes[mode];
    options.insert(options.end(), {"--threads", "2"});
    const std::string out = mode == 0 ? "one0.dat" : "one1.dat";
    const RunResult one = learn(0, out, options);
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    bytes[mode] = bytesOf(out);
    ASSERT_GT(bytes[mode].size(), 50000u);
    summaries[mode] = summaryOf(one.output, out);
    options.push_back("--json");
    const RunResult json = learn(0, "json" + out, options);
    ASSERT_EQ(json.exitStatus, 0) << json.errors;
    figures[mode] = Json::parse(json.output);
  }
  // The weight file's name differs, in "out" and in the message that it
  // was not found.
  auto figuresOf = [](Json document) {
    document.erase("seconds");
    document.erase("out");
    EXPECT_EQ(document["messages"].size(), 1u);
    document.erase("messages");
    return document;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.ranks
                                    << " ranks, " << c.threads << " threads");
    std::string out = std::to_string(c.mode);
    out += std::to_string(c.ranks);
    out += c.threads;
    out += ".dat";
    std::vector<std::string> options = modes[c.mode];
    options.insert(options.end(), {"--threads", c.threads});
    const RunResult run = learn(c.ranks, out, options);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(bytesOf(out) == bytes[c.mode]) << out << " differs";
    EXPECT_EQ(summaryOf(run.output, out), summaries[c.mode]);
    EXPECT_EQ(run.errors, "");
    if (c.ranks < 3) continue;
    options.push_back("--json");
    const RunResult json = learn(c.ranks, "json" + out, options);
    ASSERT_EQ(json.exitStatus, 0) << json.errors;
    EXPECT_EQ(figuresOf(Json::parse(json.output)), figuresOf(figures[c.mode]));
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
  EXPECT_EQ(toolLines(run.errors),
            "marrowdale: rank 1: missing.pgn: no such file\n");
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
    EXPECT_EQ(plain(toolLines(run.errors)), plain(one.errors));
  }
}
