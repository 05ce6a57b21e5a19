// Ranks that mpirun starts on this machine, for the tests of the tool's
// work on ranks: the environment OpenMPI needs in a test run, and the
// tool's own lines among what mpirun says.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/WorkDir.h"

class OnRanks : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    // OpenMPI refuses to start ranks as root (as CI runs) unless told
    // twice; more ranks than processors are asked for on small machines.
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    // OpenMPI leaves allocations of its own at MPI_Finalize, from
    // components unloaded by then, which the sanitizer build's leak check
    // would take for the ranks'; the ranks run without that one check.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv(
        "ASAN_OPTIONS",
        (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
        1);
  }

  // PROGRAM ARGUMENTS --mpi on `ranks` ranks, unbound so that a rank's
  // threads run side by side.
  RunResult runOnRanks(size_t ranks, const std::string& program,
                       const std::vector<std::string>& arguments) {
    std::vector<std::string> started = {
        "-np",  std::to_string(ranks), "--oversubscribe", "--bind-to", "none",
        program};
    started.insert(started.end(), arguments.begin(), arguments.end());
    started.push_back("--mpi");
    return runProgram(mpirun, started, "", workDir);
  }

  const std::string mpirun = "/usr/bin/mpirun";
};

// The tool's lines of standard error, without mpirun's notices.
inline std::string toolLines(const std::string& errors) {
  std::string said;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("marrowdale")) said += line + "\n";
  return said;
}
