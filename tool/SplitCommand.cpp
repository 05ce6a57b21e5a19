// marrowdale split PGN --every N --into TRAIN TEST [--json]
//
// Writes every N-th game of the PGN file (the N-th, the 2N-th, ...) to TEST
// and the others to TRAIN, each game's text exactly as it stands in the
// file, so that a user can learn on TRAIN and score the weights on TEST.
// A game's text runs from its start to the next game's; the text before
// the first game goes with it. Both files are written whole or not at all,
// and neither may be the PGN file.
#include <CLI/CLI.hpp>
#include <climits>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tool/GameFiles.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOutput.h"

namespace {

struct SplitOptions {
  std::string pgn;
  int32_t every = 0;
  std::vector<std::string> into;  // TRAIN, TEST
  bool json = false;
};

struct SplitFiles {
  std::string train, test;
  size_t trainGames = 0, testGames = 0;
};

SplitFiles splitGames(const std::string& bytes, const GameStore& games,
                      int32_t every) {
  SplitFiles split;
  const size_t count = games.gameOffsets.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = i == 0 ? 0 : games.gameOffsets[i];
    const size_t end = i + 1 < count ? games.gameOffsets[i + 1] : bytes.size();
    const bool toTest = (i + 1) % static_cast<size_t>(every) == 0;
    (toTest ? split.test : split.train).append(bytes, begin, end - begin);
    ++(toTest ? split.testGames : split.trainGames);
  }
  return split;
}

void split(const SplitOptions& options) {
  // The text is written out again; the games are only where it is cut.
  GameStore games;
  games.keepText = false;
  std::string bytes;
  loadPgnFile(options.pgn, games, PgnGames::withResult, &bytes);
  SplitFiles split = splitGames(bytes, games, options.every);
  OutputFiles files({options.pgn});
  files.add(options.into[0], std::move(split.train));
  files.add(options.into[1], std::move(split.test));
  files.commit();
  if (options.json) {
    printJson(
        {{"pgn", options.pgn},
         {"games", games.size()},
         {"train", {{"file", options.into[0]}, {"games", split.trainGames}}},
         {"test", {{"file", options.into[1]}, {"games", split.testGames}}}});
    return;
  }
  std::cout << options.pgn << ": " << games.size() << " games\n"
            << options.into[0] << ": " << split.trainGames << " games\n"
            << options.into[1] << ": " << split.testGames << " games\n";
}

}  // namespace

void addSplitCommand(CLI::App& tool, int&) {
  CLI::App* command = tool.add_subcommand(
      "split", "Write every N-th game to TEST and the others to TRAIN");
  auto options = std::make_shared<SplitOptions>();
  command->add_option("PGN", options->pgn, "the PGN file")->required();
  command->add_option("--every", options->every, "N: every N-th game to TEST")
      ->required()
      ->check(CLI::Range(2, INT_MAX));
  command->add_option("--into", options->into, "TRAIN TEST: the two files")
      ->required()
      ->expected(2);
  addJsonOption(*command, options->json);
  command->callback([options] { split(*options); });
}
