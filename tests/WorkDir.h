// A fresh working directory per test, removed after it, for the tests that
// run the programs of the build in one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class InWorkDir : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/marrowdale-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    workDir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(workDir); }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(workDir / name, std::ios::binary) << text;
  }
  std::vector<char> readFile(const std::string& name) {
    std::ifstream in(workDir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool exists(const std::string& name) {
    return std::filesystem::exists(workDir / name);
  }
  bool holds(const std::string& name, const std::string& bytes) {
    return readFile(name) == std::vector<char>(bytes.begin(), bytes.end());
  }
  // The names in the working directory, sorted.
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(workDir))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  std::filesystem::path workDir;
};
