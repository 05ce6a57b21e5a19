// What `marrowdale match` says: the progress line on a terminal, and the
// summary at the end, in text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "match/MatchRunner.h"

// What the summary says the match was played under.
struct MatchDescription {
  std::string openings;  // in words: the file and its count, or the drawn
  std::string limit;     // in words: "10000 nodes a move", "clock 10+0.1"
  uint64_t nodes = 0;
  int depth = 0;
  int64_t movetime = 0;
  std::string timeControl;  // empty without a clock
  int64_t timeMargin = 0;
  int64_t games = 0;    // the most games; 0 for no limit
  int64_t resumed = 0;  // games read back from the PGN file
  std::optional<SprtTest> sprt;
};

// The one progress line, written over itself on standard error.
void showProgress(const MatchSummary& summary, int running,
                  const MatchDescription& match);
void printText(const MatchSummary& summary, const MatchDescription& match);
void printJsonSummary(const MatchSummary& summary,
                      const MatchDescription& match);
