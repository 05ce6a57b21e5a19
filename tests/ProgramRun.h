// Runs a program of the build as a user would: arguments, piped standard
// input, a working directory, and both output streams captured.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RunResult {
  std::string output;   // standard output
  std::string errors;   // standard error
  int exitStatus = -1;  // -1 when killed or not ended normally
};

// Runs `program` (a file name in the build folder, or an absolute path) in
// `workDir` with `input` piped to it. A run that writes more than
// `outputLimit` bytes or stays silent for 60 seconds is killed: a program
// that keeps asking must fail, not hang the test. So is a run that prints
// `killWhen` on its standard output, as soon as that text comes through.
RunResult runProgram(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::string& input, const std::string& workDir,
                     size_t outputLimit = size_t{1} << 20,
                     const std::string& killWhen = "");
