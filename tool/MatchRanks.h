// A match shared out among mpirun's ranks (marrowdale match --mpi): the
// finished games and each round's end passed between the ranks as bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "match/MatchGame.h"
#include "match/MatchRunner.h"
#include "mpi/MpiSession.h"

// Finished games by their numbers as bytes, and back; throws
// std::runtime_error on bytes that are not such games.
std::string gamesBytes(const std::map<int64_t, PlayedGame>& games);
std::map<int64_t, PlayedGame> gamesFromBytes(const std::string& bytes);

// The games of a resumed match and the names of their players as bytes,
// and back into another rank's settings.
std::string resumedBytes(const MatchSettings& settings);
void readResumed(const std::string& bytes, MatchSettings& settings);

// The match's rounds shared through the session's ranks.
MatchShare rankShare(const MpiSession& session);
