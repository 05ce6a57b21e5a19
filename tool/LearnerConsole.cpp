// Reading the learner's console lines.
#include "tool/LearnerConsole.h"

#include <cstdlib>
#include <string_view>

// The lines that open a run of progress dots, one dot a game or a step.
constexpr std::string_view harvestOpening = "Processing pgn games: ";
constexpr std::string_view fittingOpening = "Weight fitting ";
// What the line at start says of a file that an unfinished run left.
constexpr std::string_view unfinishedStart =
    " read at start was left by a run that did not finish; ";

// True while the line holds its opening and dots only.
static bool onlyDotsAfter(const std::string& line, std::string_view opening) {
  return line.starts_with(opening) &&
         line.find_first_not_of('.', opening.size()) == std::string::npos;
}

// The number after `prefix` at the start of the line.
static bool numberAfter(const std::string& line, std::string_view prefix,
                        double& number) {
  if (!line.starts_with(prefix)) return false;
  const char* start = line.c_str() + prefix.size();
  char* end = nullptr;
  number = std::strtod(start, &end);
  return end != start;
}

int LearnerConsole::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  if (c == '\n') {
    const std::string whole = std::move(line);
    line.clear();
    takeLine(whole);
    changed(&whole);
    return c;
  }
  // A dot that extends a run of dots is a game replayed or a step made.
  const bool harvestDot = onlyDotsAfter(line, harvestOpening);
  const bool stepDot = onlyDotsAfter(line, fittingOpening);
  line.push_back(static_cast<char>(c));
  if (c == '.' && (harvestDot || stepDot)) {
    if (harvestDot) {
      read.phase = LearnPhase::harvest;
      ++read.gamesReplayed;
    }
    if (stepDot && read.type >= 0) ++read.types[read.type].steps;
    changed(nullptr);
  }
  return c;
}

void LearnerConsole::takeLine(const std::string& text) {
  double number = 0.0;
  if (text.starts_with(harvestOpening)) {
    read.phase = LearnPhase::harvest;
  } else if (numberAfter(text, "Number of positions of type ", number)) {
    read.phase = LearnPhase::trees;
    read.type = static_cast<int32_t>(number);
    const size_t colon = text.find(": ");
    if (read.type >= 0 && read.type < PositionTypeCount &&
        colon != std::string::npos)
      read.types[read.type].samples =
          std::strtoull(text.c_str() + colon + 2, nullptr, 10);
  } else if (text.starts_with("Configuration count for piece ")) {
    const size_t colon = text.find(": ");
    if (read.type >= 0 && colon != std::string::npos)
      read.types[read.type].nodes +=
          std::strtoll(text.c_str() + colon + 2, nullptr, 10);
  } else if (numberAfter(text, "Fitting weights of positiontype ", number)) {
    read.phase = LearnPhase::fitting;
    read.type = static_cast<int32_t>(number);
    if (read.type >= 0 && read.type < PositionTypeCount)
      read.types[read.type].steps = 1;  // startFitting's step writes no dot
  } else if (text.starts_with(fittingOpening) && read.type >= 0) {
    read.types[read.type].fitted = true;
  } else if (numberAfter(text, "f(w)=", number) && read.type >= 0 &&
             read.phase == LearnPhase::fitting) {
    TypeLines& type = read.types[read.type];
    type.hasErrors = true;
    type.meanSquared = number;
    const size_t error = text.find("Mean error: ");
    if (error != std::string::npos)
      type.meanAbsolute = std::strtod(text.c_str() + error + 12, nullptr);
  } else if (numberAfter(text, "Hit percentage: ", number) && read.type >= 0) {
    read.types[read.type].hitPercentage = number;
  } else if (text.starts_with("The ") &&
             text.find(unfinishedStart) != std::string::npos) {
    read.fileLines.push_back(text);
    read.startUnfinished = true;
  } else if (text.starts_with("Error: ") ||
             (text.starts_with("The ") &&
              text.find(" is kept as ") != std::string::npos)) {
    read.fileLines.push_back(text);
    if (read.phase == LearnPhase::fitting && text.starts_with("Error: "))
      read.saveFailed = true;
  }
}
