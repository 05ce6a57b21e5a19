// `marrowdale match` run as a user runs it, for the match's tests: the tool
// in a working directory of its own, its JSON summary, a match left
// running in the background to be stopped by a signal, and engines that
// misbehave as shell scripts.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"

namespace match_fixture {

inline const std::string sourceDir = MARROWDALE_SOURCE_DIR;
inline const std::string binaryDir = MARROWDALE_BINARY_DIR;
inline const std::string learnedTable =
    sourceDir + "/tests/golden/learn_run.dat";
inline const std::string sampleGames = sourceDir + "/data/sample.pgn";
inline const std::string uciEngine = binaryDir + "/marrowdale-uci";

// The games of a PGN text without their Date tags (a match run across
// midnight is the same match).
inline std::string withoutDates(const std::string& pgn) {
  return std::regex_replace(pgn, std::regex("\\[Date \"[^\"]*\"\\]\n"), "");
}

inline int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace match_fixture

class MatchTest : public InWorkDir {
 public:
  using Json = nlohmann::json;

 protected:
  RunResult tool(const std::vector<std::string>& arguments) {
    return runProgram("marrowdale", arguments, "", workDir.string(),
                      size_t{64} << 20);
  }
  std::string text(const std::string& name) {
    const std::vector<char> bytes = readFile(name);
    return {bytes.begin(), bytes.end()};
  }
  Json matchJson(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "match");
    arguments.push_back("--json");
    const RunResult result = tool(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    return Json::parse(result.output, nullptr, false);
  }
  // A shell script in the working directory, made executable; its path.
  std::string script(const std::string& name, const std::string& body) {
    writeFile(name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(workDir / name,
                                 std::filesystem::perms::owner_all);
    return (workDir / name).string();
  }

  // `marrowdale match ARGUMENTS` left running, its standard output into
  // `out` and its standard error into `errors` in the working directory.
  pid_t startMatch(const std::vector<std::string>& arguments,
                   const std::string& out = "summary.txt",
                   const std::string& errors = "errors.txt") {
    std::vector<std::string> words = {"marrowdale", "match"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string outPath = (workDir / out).string();
    const std::string errorPath = (workDir / errors).string();
    const std::string folder = workDir.string();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!freopen(outPath.c_str(), "w", stdout) ||
          !freopen(errorPath.c_str(), "w", stderr))
        _exit(126);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv((match_fixture::binaryDir + "/marrowdale").c_str(), argv.data());
      _exit(127);
    }
    return child;
  }
  // Waits up to `seconds` for `done` to hold.
  static bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits for the match to end: its raw wait status.
  static int waitFor(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
};
