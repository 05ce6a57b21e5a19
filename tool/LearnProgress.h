// The progress line of `marrowdale learn` where a terminal is attached:
// what the learning is doing, how fast it goes and about how long it has
// left, redrawn in place on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "learn/LearningFigures.h"

// When the phases of a learning began, in seconds from its start.
struct ProgressTimes {
  double fittingStart = -1.0;  // -1 until the fitting begins
  double typeStart = -1.0;     // of the type being fitted
  int32_t type = -1;
};

// The progress line for what the learner's figures tell `now` seconds from
// the start, with gamesToReplay games in the harvest. The remaining time
// of the fitting is an estimate: the work of a type is taken as its
// samples times its steps, at the speed measured so far, every type still
// to fit taking as many steps as the fitted ones did on average.
std::string progressText(const LearningFigures& figures, int64_t gamesToReplay,
                         const ProgressTimes& times, double now);

// A duration for people: "45 s", "3 min 05 s", "2 h 10 min".
std::string durationText(double seconds);

class ProgressLine {
 public:
  // Shown only when standard error is a terminal, and when allowed.
  explicit ProgressLine(int64_t gamesToReplay, bool allowed = true);
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return onTerminal; }
  // Notes when phases begin and redraws the line, at most ten times a
  // second.
  void update(const LearningFigures& figures);
  // Takes the line away, before other output is written.
  void clear();

 private:
  double secondsSinceStart() const;

  bool onTerminal;
  int64_t gamesToReplay;
  int64_t startNanoseconds;
  double lastDrawn = -1.0;
  bool drawn = false;
  ProgressTimes times;
};
