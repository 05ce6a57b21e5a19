// The learner's console output as `marrowdale learn` reads it: the lines
// the harvest, the tree building and the fitting write are taken in
// instead of shown, and what they tell is kept (progress, counts, errors,
// what happened to the weight file), so that the command can show a
// progress line and a summary of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

#include "eval/WeightTable.h"

// What the learner wrote about one trained position type.
struct TypeLines {
  size_t samples = 0;  // "Number of positions of type T: n"
  int64_t nodes = 0;   // its "Configuration count for piece K: c" summed
  int32_t steps = 0;   // weight updates: the fitting's dots, plus its first
  bool fitted = false;
  // The last error line and the hit percentage of its fitting: those of
  // the fitted weights. An empty type writes no error line.
  bool hasErrors = false;
  double meanSquared = 0.0, meanAbsolute = 0.0, hitPercentage = 0.0;
};

// Where the learning is.
enum class LearnPhase { loading, harvest, trees, fitting };

struct LearnerLines {
  LearnPhase phase = LearnPhase::loading;
  int64_t gamesReplayed = 0;  // the harvest's dots, over all its runs
  int32_t type = -1;          // the type of the trees or the fitting
  TypeLines types[PositionTypeCount];
  // What the learner said about the weight file: its reading at start, the
  // kept copy of the file it started from, failed saves.
  std::vector<std::string> fileLines;
  bool saveFailed = false;  // an error line while fitting
  // The file read at start was left by a run that did not finish.
  bool startUnfinished = false;
};

// Stands in for the console while the learner writes: every character is
// read into `lines`, nothing is shown. `changed` runs after every whole
// line, with the line, and after every progress dot, with nullptr.
class LearnerConsole : public std::streambuf {
 public:
  explicit LearnerConsole(std::function<void(const std::string*)> changed)
      : changed(std::move(changed)) {}

  const LearnerLines& lines() const { return read; }

 protected:
  int overflow(int c) override;

 private:
  void takeLine(const std::string& line);

  std::function<void(const std::string*)> changed;
  LearnerLines read;
  std::string line;  // the line being written
};
