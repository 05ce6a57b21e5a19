// The openings of `marrowdale match` read from a file (see
// match/MatchOpenings.h for what each kind of file gives). A file is read
// as EPD when its name ends in .epd, or in .epd and then .gz, .xz, .zst or
// .zstd; as PGN otherwise. Either may be packed by gzip, xz or zstd (told
// by its first bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "match/MatchGame.h"

struct OpeningFile {
  std::vector<Opening> openings;
  int64_t tooShort = 0;  // PGN games of fewer than the plies asked, left out
  int64_t ended = 0;     // openings the rules end at once, left out
};

// Throws ToolError for a file that cannot be read, a game or a line that
// is no opening (naming it, and why), or a file that holds no opening.
OpeningFile readOpenings(const std::string& path, int plies);

// How many openings were left out, and why, in a few words; empty when
// none was.
std::string leftOutText(const OpeningFile& file, int plies);
