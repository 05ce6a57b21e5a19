// The games a stopped match finished, read back from the PGN file it
// wrote, so that the match goes on from them without playing them again.
// Each game must be one this match would play under the number its round
// gives it: from the opening the match gives that number, on the match's
// time control, by the same two players, the first player White in every
// odd round; its moves legal, and its result and termination the ones
// the match writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "match/MatchGame.h"
#include "match/MatchOpenings.h"

struct ResumedGames {
  std::map<int64_t, PlayedGame> games;  // by number: the round less one
  std::string firstName, secondName;
};

// Throws ToolError naming the file and the game when a game is not one of
// this match.
ResumedGames readResumedGames(const std::string& text, const std::string& path,
                              const OpeningSequence& openings,
                              const std::string& timeControl);
