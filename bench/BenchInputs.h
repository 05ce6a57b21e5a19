// The games a benchmark reads when none are named: the shared game folder
// beside the project, read in place, or the sample games of data/.
#pragma once

#include <string>
#include <vector>

namespace bench {

inline const std::string sharedData =
    std::string(MARROWDALE_SOURCE_DIR) + "/../shared/data/";
// The self-play games with a comment after every move: the heaviest text.
inline const std::string annotatedGames = sharedData + "selfplay-annotated.pgn";
// The self-play games with tags and moves alone.
inline const std::string plainGames = sharedData + "selfplay-plain.pgn";
inline const std::string sampleGames =
    std::string(MARROWDALE_SOURCE_DIR) + "/data/sample.pgn";

// The files named, or `fallback` alone when none is.
inline std::vector<std::string> filesOr(std::vector<std::string> named,
                                        const std::string& fallback) {
  if (named.empty()) named.push_back(fallback);
  return named;
}

}  // namespace bench
