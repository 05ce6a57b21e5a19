// The openings of `marrowdale match` read from a file (see
// match/MatchOpenings.h for what each kind of file gives).
#pragma once

#include <string>
#include <vector>

#include "match/MatchGame.h"

// Throws ToolError for a file that cannot be read or holds no opening.
std::vector<Opening> readOpenings(const std::string& path, int plies);
