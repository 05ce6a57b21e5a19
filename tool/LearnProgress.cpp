// The progress line of the scriptable learning.
#include "tool/LearnProgress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "learn/Learner.h"
#include "tool/ToolOutput.h"

// Turns the learner's running figures into one status line and keeps it redrawn on standard error.
// Each update first notes when the fitting and its current type began, then progressText picks a
// wording by phase, and the harvest and fitting wordings add a speed and a remaining time. Both
// estimates divide by elapsed time, so they are left out until there is something to measure.
std::string durationText(double seconds) {
  // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1 min 00 s", not "60
  // s".
  const int64_t whole = static_cast<int64_t>(std::llround(seconds));
  char text[48];
  if (whole < 60)
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(whole));
  else if (whole < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s",
                  static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min",
                  static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60));
  return text;
}

// "1234 games/s" with three significant digits at most.
static std::string rateText(double perSecond, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3g %s/s", perSecond, unit);
  return text;
}

static std::string harvestText(const LearningFigures& figures, int64_t total,
                               double now) {
  std::string text = "harvest: " + std::to_string(figures.gamesReplayed) +
                     " of " + std::to_string(total) + " games";
  // Without a game or elapsed time there is no rate to divide by. Otherwise 200 of 1000 games in
  // 50 s give 4 games/s and 800 / 4 = 200 s, "3 min 20 s".
  if (figures.gamesReplayed == 0 || now <= 0.0) return text;
  const double rate = static_cast<double>(figures.gamesReplayed) / now;
  const double left = static_cast<double>(total - figures.gamesReplayed) / rate;
  return text + ", " + rateText(rate, "games") + ", about " +
         durationText(left > 0.0 ? left : 0.0) + " left";
}

static std::string fittingText(const LearningFigures& figures,
                               const ProgressTimes& times, double now) {
  const int32_t current = figures.type;
  const TypeFigures& type = figures.types[current];
  const int32_t ordinal = current - Learner::firstTrainedType + 1;
  const int32_t count =
      Learner::lastTrainedType - Learner::firstTrainedType + 1;
  std::string text = "fitting type " + std::to_string(current) + " (" +
                     std::to_string(ordinal) + " of " + std::to_string(count) +
                     "): step " + std::to_string(type.steps);
  const double typeSeconds = now - times.typeStart;
  if (typeSeconds > 0.0)
    text += ", " + rateText(type.steps / typeSeconds, "steps");

  // Work as samples times steps: done so far, and still to do.
  double done = 0.0;
  double fittedSteps = 0.0;
  int32_t fittedTypes = 0;
  // Types are taken to be fitted in ascending order, so those below the current one count as
  // finished.
  for (int32_t t = Learner::firstTrainedType; t < current; ++t) {
    done +=
        static_cast<double>(figures.types[t].samples) * figures.types[t].steps;
    fittedSteps += figures.types[t].steps;
    ++fittedTypes;
  }
  done += static_cast<double>(type.samples) * type.steps;
  const double seconds = now - times.fittingStart;
  if (done <= 0.0 || seconds <= 0.0) return text;
  // Before any type is done, the current one is taken to be half way.
  const double expectedSteps =
      fittedTypes > 0 ? fittedSteps / fittedTypes : 2.0 * type.steps;
  // With fitted types of 100 and 140 steps, 120 are expected; at step 30 with 1000 samples, 90000
  // remain. A type already past the average counts as nothing left, not as negative work.
  double left = static_cast<double>(type.samples) *
                std::fmax(expectedSteps - type.steps, 0.0);
  for (int32_t t = current + 1; t <= Learner::lastTrainedType; ++t)
    left += static_cast<double>(figures.types[t].samples) * expectedSteps;
  return text + ", about " + durationText(left * seconds / done) + " left";
}

std::string progressText(const LearningFigures& figures, int64_t gamesToReplay,
                         const ProgressTimes& times, double now) {
  switch (figures.phase) {
    case LearnPhase::loading:
      return "reading the weight file";
    case LearnPhase::harvest:
      return harvestText(figures, gamesToReplay, now);
    case LearnPhase::trees:
      return "pattern trees of type " + std::to_string(figures.type);
    case LearnPhase::fitting:
      // fittingText indexes the types array with this number, so a type outside the trained range
      // must not reach it.
      if (figures.type < Learner::firstTrainedType ||
          figures.type > Learner::lastTrainedType)
        return "fitting";
      return fittingText(figures, times, now);
  }
  return "";
}

// The steady clock keeps elapsed times right when the system time is changed.
static int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ProgressLine::ProgressLine(int64_t gamesToReplay, bool allowed)
    : onTerminal(allowed && isatty(STDERR_FILENO) == 1),
      gamesToReplay(gamesToReplay),
      startNanoseconds(steadyNanoseconds()) {}

double ProgressLine::secondsSinceStart() const {
  return static_cast<double>(steadyNanoseconds() - startNanoseconds) * 1e-9;
}

void ProgressLine::update(const LearningFigures& figures) {
  if (!onTerminal) return;
  const double now = secondsSinceStart();
  // This stands before the redraw limit so that a type's start is noted even when its first update
  // draws nothing.
  if (figures.phase == LearnPhase::fitting && times.type != figures.type) {
    if (times.fittingStart < 0.0) times.fittingStart = now;
    times.typeStart = now;
    times.type = figures.type;
  }
  // After clear(), drawn is false, so the next update redraws without waiting.
  if (drawn && now - lastDrawn < 0.1) return;
  lastDrawn = now;
  drawn = true;
  const std::string text = progressText(figures, gamesToReplay, times, now);
  // The carriage return and erase sequence remove the old text first, so a shorter line leaves no
  // remains.
  std::fprintf(stderr, "\r\033[Klearn: %s", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::clear() {
  // The destructor also calls this, so nothing is written where no line was drawn.
  if (!drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn = false;
}
