// marrowdale match A B (--games N | --sprt elo0=E0 elo1=E1 [alpha=A]
//   [beta=B]) [--nodes K] [--depth D] [--movetime MS | --tc TC
//   [--timemargin MS]] [--openings FILE [--plies P] [--order random]
//   [--seed S] [--start K]] [--concurrency N] [--pgn OUT [--resume]]
//   [--name-a NAME] [--name-b NAME] [--option NAME=VALUE]
//   [--option-a NAME=VALUE] [--option-b NAME=VALUE] [--no-win-adjudication]
//   [--json] [--mpi]
//
// Plays A against B and says which is stronger. A and B are weight files
// (played by the reference search), "material", "pst" or "uci:COMMAND".
// Each opening is played twice, each player White once; the counts, the
// Elo difference with its 95 % interval (from the pentanomial counts of
// the pairs) and the LLR of the SPRT with its bounds come at the end, and
// on a terminal a progress line shows them as the games finish. With
// --pgn every game is written to OUT as it is counted, so that a match
// stopped midway keeps every finished game, and --resume goes on with it.
// --mpi, under mpirun, shares the games out among the ranks, with the
// games, the PGN and the figures of one process (MatchRunner.h).
// See MatchRunner.h for the order of games, MatchGame.h for adjudication,
// MatchClock.h for the clock and MatchStats.h for the arithmetic.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "match/MatchError.h"
#include "match/MatchRunner.h"
#include "tool/MatchPgnFile.h"
#include "tool/MatchRanks.h"
#include "tool/MatchReport.h"
#include "tool/MatchResume.h"
#include "tool/OpeningFiles.h"
#include "tool/Options.h"
#include "tool/Tool.h"

namespace {

struct MatchOptions {
  std::vector<std::string> players;  // A and B, in the order given
  std::string first, second;         // as the positions A and B took them
  int64_t games = 0;
  std::vector<std::string> sprt;
  uint64_t nodes = 0;
  int depth = 0;
  int64_t movetime = 0;
  std::string timeControl;
  int64_t timeMargin = 0;
  std::string openings;
  int plies = 8;
  std::string order = "sequential";
  uint64_t seed = 0;
  uint64_t start = 1;
  int concurrency = 0;
  std::string pgn;
  bool resume = false;
  std::string nameA, nameB;
  std::vector<std::string> optionBoth, optionA, optionB;
  bool noWinAdjudication = false;
  bool json = false;
  bool mpi = false;  // the games shared out among mpirun's ranks
};

// The default limit when neither --nodes, --depth, --movetime nor --tc is
// given.
constexpr uint64_t defaultNodes = 10000;

// --- The command line --------------------------------------------------------

// elo0=E0 elo1=E1 [alpha=A] [beta=B].
SprtTest sprtTest(const std::vector<std::string>& words) {
  SprtTest test;
  bool elo0 = false, elo1 = false;
  for (const std::string& word : words) {
    const size_t equals = word.find('=');
    const std::string key = word.substr(0, equals);
    double value = 0.0;
    size_t used = 0;
    try {
      if (equals == std::string::npos) throw std::invalid_argument(word);
      value = std::stod(word.substr(equals + 1), &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (equals == std::string::npos || used == 0 ||
        used != word.size() - equals - 1 || !std::isfinite(value))
      throw ToolError("--sprt " + word +
                      ": give elo0=E0 elo1=E1 [alpha=A] [beta=B]");
    if (key == "elo0") {
      test.elo0 = value;
      elo0 = true;
    } else if (key == "elo1") {
      test.elo1 = value;
      elo1 = true;
    } else if (key == "alpha") {
      test.alpha = value;
    } else if (key == "beta") {
      test.beta = value;
    } else {
      throw ToolError("--sprt " + word + ": only elo0, elo1, alpha and beta");
    }
  }
  if (!elo0 || !elo1) throw ToolError("--sprt needs elo0=E0 and elo1=E1");
  if (!(test.elo1 > test.elo0)) throw ToolError("--sprt needs elo1 above elo0");
  // Beyond this the scores of the bounds are 0 or 1 to a double, and no
  // match could tell them apart.
  for (const double elo : {test.elo0, test.elo1})
    if (std::fabs(elo) > SprtTest::largestElo)
      throw ToolError("--sprt: elo0 and elo1 lie between -" +
                      std::to_string(int(SprtTest::largestElo)) + " and " +
                      std::to_string(int(SprtTest::largestElo)));
  for (const double p : {test.alpha, test.beta})
    if (!(p > 0.0 && p < 0.5))
      throw ToolError(
          "--sprt: alpha and beta are probabilities above 0 and below 0.5");
  return test;
}

// NAME=VALUE, a name that may hold blanks ("Move Overhead=20").
std::vector<PlayerOption> playerOptions(const std::vector<std::string>& both,
                                        const std::vector<std::string>& own,
                                        const char* flag) {
  std::vector<PlayerOption> options;
  for (const std::vector<std::string>* list : {&both, &own})
    for (const std::string& word : *list) {
      const size_t equals = word.find('=');
      if (equals == 0 || equals == std::string::npos)
        throw ToolError(std::string(list == &both ? "--option" : flag) + " " +
                        word + ": give NAME=VALUE");
      options.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
  return options;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &local);
  return text;
}

// The limit of a move in words.
std::string limitText(const MatchOptions& options) {
  std::vector<std::string> parts;
  if (!options.timeControl.empty())
    parts.push_back("clock " + options.timeControl + " (time margin " +
                    std::to_string(options.timeMargin) + " ms)");
  if (options.movetime > 0)
    parts.push_back(std::to_string(options.movetime) + " ms a move");
  if (options.nodes > 0)
    parts.push_back(std::to_string(options.nodes) + " nodes a move");
  if (options.depth > 0)
    parts.push_back("depth " + std::to_string(options.depth));
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// --- The match --------------------------------------------------------------

// Ctrl-C or a kill ends the match, not the tool: the games so far are
// kept and counted. A second signal ends the tool at once, as the signal
// would have without the match's handler.
std::atomic<bool> interrupted{false};

extern "C" void onSignal(int signal) {
  if (interrupted) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  interrupted = true;
}

// What a match is played with, once its command line is read.
struct PreparedMatch {
  MatchSettings settings;
  MatchDescription match;
  PlayerChoice first, second;
  std::unique_ptr<MatchPgnFile> pgn;
};

// Reads the settings, the openings and the players, and with `opensPgn`
// the PGN file and the games it holds when the match is resumed.
void prepareMatch(const MatchOptions& options, PreparedMatch& prepared,
                  bool opensPgn) {
  MatchSettings& settings = prepared.settings;
  MatchDescription& match = prepared.match;
  // The settings.
  if (options.games == 0 && options.sprt.empty())
    throw ToolError("match needs --games N or --sprt elo0=E0 elo1=E1");
  if (options.games % 2 != 0)
    throw ToolError("--games " + std::to_string(options.games) +
                    ": games come in pairs, one opening with both colours; "
                    "give an even number");
  if (!options.sprt.empty()) match.sprt = sprtTest(options.sprt);
  settings.games = options.games;
  settings.sprt = match.sprt;
  settings.terms.limit = {options.nodes, options.depth, options.movetime};
  if (!options.timeControl.empty()) {
    std::string why;
    settings.terms.clock = parseTimeControl(options.timeControl, why);
    if (!settings.terms.clock) throw ToolError("--tc " + why);
    settings.terms.timeMargin = options.timeMargin;
    match.timeControl = settings.terms.clock->text();
    match.timeMargin = options.timeMargin;
  }
  if (options.noWinAdjudication) settings.terms.rules.winPlies = 0;
  match.nodes = options.nodes;
  match.depth = options.depth;
  match.movetime = options.movetime;
  match.limit = limitText(options);
  match.games = options.games;
  settings.plies = options.plies;
  settings.order.random = options.order == "random";
  settings.order.seed = options.seed;
  settings.order.start = options.start - 1;
  settings.concurrency =
      options.concurrency > 0
          ? options.concurrency
          : int(std::max(1u, std::thread::hardware_concurrency()));
  if (!options.openings.empty()) {
    OpeningFile file = readOpenings(options.openings, options.plies);
    settings.openings = std::move(file.openings);
    match.openings = options.openings + ", " +
                     std::to_string(settings.openings.size()) + " positions";
    const std::string leftOut = leftOutText(file, options.plies);
    if (!leftOut.empty()) match.openings += " (" + leftOut + ")";
  } else {
    match.openings = std::to_string(options.plies) + " random quiet plies";
  }
  if (settings.order.random)
    match.openings +=
        ", in random order (seed " + std::to_string(options.seed) + ")";
  if (options.start > 1)
    match.openings += ", from opening " + std::to_string(options.start);

  // The players are read here, and started when their games begin.
  prepared.first = playerChoice(
      options.players[0], options.nameA,
      playerOptions(options.optionBoth, options.optionA, "--option-a"));
  prepared.second = playerChoice(
      options.players[1], options.nameB,
      playerOptions(options.optionBoth, options.optionB, "--option-b"));

  // The PGN file, and the games it holds when the match is resumed.
  std::unique_ptr<MatchPgnFile>& pgn = prepared.pgn;
  if (!options.pgn.empty() && opensPgn) {
    pgn = std::make_unique<MatchPgnFile>(
        options.pgn,
        std::vector<std::string>{options.players[0], options.players[1],
                                 options.openings},
        options.resume);
    ResumedGames resumed = readResumedGames(
        pgn->text(), options.pgn,
        OpeningSequence(settings.openings, settings.plies, settings.order),
        match.timeControl);
    if (options.games > 0 && !resumed.games.empty() &&
        resumed.games.rbegin()->first >= options.games)
      throw ToolError(options.pgn + ": holds round " +
                      std::to_string(resumed.games.rbegin()->first + 1) +
                      ", beyond --games " + std::to_string(options.games));
    match.resumed = int64_t(resumed.games.size());
    settings.finished = std::move(resumed.games);
    settings.firstName = resumed.firstName;
    settings.secondName = resumed.secondName;
    if (pgn->cutUnfinished())
      std::fprintf(stderr,
                   "marrowdale: %s: an unfinished game at its end was cut "
                   "off; it is played again\n",
                   options.pgn.c_str());
  }
}

// Plays the prepared match, in this process or as this rank's share, and
// says what it found (rank 0 alone on ranks).
void playMatch(const MatchOptions& options, PreparedMatch& prepared,
               const MpiSession* session, int& status) {
  const MatchDescription& match = prepared.match;
  const bool speaks = session == nullptr || session->first();
  interrupted = false;
  auto previousInt = std::signal(SIGINT, onSignal);
  auto previousTerm = std::signal(SIGTERM, onSignal);
  struct RestoreSignals {
    void (*onInt)(int);
    void (*onTerm)(int);
    ~RestoreSignals() {
      std::signal(SIGINT, onInt);
      std::signal(SIGTERM, onTerm);
    }
  } restore{previousInt, previousTerm};

  const bool terminal = speaks && isatty(STDERR_FILENO) != 0;
  const std::string date = today();
  MatchRunner runner(prepared.first, prepared.second, prepared.settings);
  MatchSummary summary;
  const auto onGame = [&](int64_t number, const PlayedGame& game) {
    if (prepared.pgn)
      prepared.pgn->write(
          pgnText(game, "marrowdale match", date, int(number + 1)));
  };
  const auto onProgress = [&](const MatchSummary& sofar, int running) {
    if (terminal) showProgress(sofar, running, match);
  };
  try {
    summary = session == nullptr ? runner.run(onGame, onProgress, interrupted)
                                 : runner.runShared(rankShare(*session), onGame,
                                                    onProgress, interrupted);
  } catch (...) {
    if (terminal) std::fputs("\n", stderr);
    throw;
  }
  if (terminal) std::fputs("\n", stderr);

  if (summary.interrupted) status = 130;
  if (!speaks) return;
  if (options.json)
    printJsonSummary(summary, match);
  else
    printText(summary, match);
}

// On ranks every rank reads the command line, rank 0 alone the PGN file,
// and a failure on any rank is every rank's: rank 0 says it once, and
// every rank ends with the status of bad input.
void matchOnRanks(const MatchOptions& options, int& status) {
  std::optional<MpiSession> session;
  try {
    session.emplace();
  } catch (const std::runtime_error& error) {
    throw ToolError(std::string("--mpi: ") + error.what());
  }
  auto fail = [&](const std::string& message) {
    if (session->first()) std::cerr << "marrowdale: " << message << '\n';
    status = BadInputStatus;
  };
  PreparedMatch prepared;
  std::string failure;
  try {
    prepareMatch(options, prepared, session->first());
  } catch (const ToolError& error) {
    failure = error.what();
  } catch (const MatchError& error) {
    failure = error.what();
  }
  const std::vector<std::string> everyRank = session->gatherAll(failure);
  for (size_t rank = 0; rank < everyRank.size(); ++rank)
    if (!everyRank[rank].empty())
      return fail(rank == 0 ? everyRank[rank]
                            : "rank " + std::to_string(rank) + ": " +
                                  everyRank[rank]);

  // The games of the match resumed, and who played them, from rank 0.
  std::string resumed;
  if (session->first()) resumed = resumedBytes(prepared.settings);
  session->broadcast(resumed, 0);
  if (!session->first()) {
    readResumed(resumed, prepared.settings);
    prepared.match.resumed = int64_t(prepared.settings.finished.size());
  }

  try {
    playMatch(options, prepared, &*session, status);
  } catch (const ToolError& error) {
    fail(error.what());
  } catch (const MatchError& error) {
    fail(error.what());
  } catch (const std::exception& error) {
    // A failure the ranks cannot agree on ends every rank at once.
    std::cerr << "marrowdale: rank " << session->rank() << ": " << error.what()
              << '\n';
    session->abortAll(BadInputStatus);
  }
}

void runMatch(const MatchOptions& options, int& status) {
  if (options.mpi) return matchOnRanks(options, status);
  PreparedMatch prepared;
  prepareMatch(options, prepared, true);
  playMatch(options, prepared, nullptr, status);
}

}  // namespace

void addMatchCommand(CLI::App& tool, int& status) {
  CLI::App* command = tool.add_subcommand(
      "match", "Play two tables or engines against each other, with an SPRT");
  auto options = std::make_shared<MatchOptions>();
  CLI::Option* first = command->add_option(
      "A", options->first,
      "the first player: a weight file, material, pst or uci:COMMAND");
  CLI::Option* second =
      command->add_option("B", options->second, "the second player, as A");
  command
      ->add_option("--games", options->games,
                   "games to play (even: one opening with both colours); with "
                   "--sprt, the most")
      ->check(CLI::Range(int64_t{2}, int64_t{1} << 40));
  CLI::Option* sprt =
      command
          ->add_option(
              "--sprt", options->sprt,
              "elo0=E0 elo1=E1 [alpha=A] [beta=B] (both 0.05 by default)")
          ->expected(1, 6)
          ->allow_extra_args(false);
  auto* nodes = command
                    ->add_option("--nodes", options->nodes,
                                 "nodes a move (default 10000 when no other "
                                 "limit is given)")
                    ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40));
  command->add_option("--depth", options->depth, "plies of search a move")
      ->check(CLI::Range(1, 100));
  auto* clock =
      command->add_option("--tc", options->timeControl,
                          "a clock for each player, kept by the match: "
                          "[MOVES/]BASE[+INC] in seconds (10+0.1, 40/60)");
  command->add_option("--movetime", options->movetime, "milliseconds a move")
      ->check(CLI::Range(int64_t{1}, int64_t{86400000}))
      ->excludes(nodes)
      ->excludes(clock);
  command
      ->add_option("--timemargin", options->timeMargin,
                   "milliseconds a move may overstep its clock before the "
                   "game is lost (default 0)")
      ->check(CLI::Range(int64_t{0}, int64_t{3600000}))
      ->needs(clock);
  auto* openings = command->add_option(
      "--openings", options->openings,
      "a PGN file (cut at --plies) or an EPD file (.epd), either may be "
      "packed");
  command
      ->add_option("--plies", options->plies,
                   "plies of each PGN game, or of random moves, to start from "
                   "(default 8)")
      ->check(CLI::Range(0, 200));
  command
      ->add_option("--order", options->order,
                   "the order the file's openings are played in: sequential "
                   "(default) or random")
      ->check(CLI::IsMember({"sequential", "random"}))
      ->needs(openings);
  command->add_option("--seed", options->seed,
                      "the seed of the random order, and of random openings "
                      "(default 0)");
  command
      ->add_option("--start", options->start,
                   "the opening the first pair plays, from 1 (default 1)")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40));
  command
      ->add_option("--concurrency", options->concurrency,
                   "games at once (default: the hardware threads)")
      ->check(CLI::Range(1, 1024));
  auto* pgn = command->add_option("--pgn", options->pgn,
                                  "write every game to OUT, a new file or "
                                  "one without games");
  command
      ->add_flag("--resume", options->resume,
                 "go on with the match whose games OUT holds, playing only "
                 "the games it does not")
      ->needs(pgn);
  command->add_option("--name-a", options->nameA,
                      "the first player's name in the PGN and the summary");
  command->add_option("--name-b", options->nameB, "the second player's name");
  command->add_option("--option", options->optionBoth,
                      "NAME=VALUE: an option of both players (a UCI engine's "
                      "setoption; the built-in search has Hash and Move "
                      "Overhead)");
  command->add_option("--option-a", options->optionA,
                      "NAME=VALUE: an option of the first player");
  command->add_option("--option-b", options->optionB,
                      "NAME=VALUE: an option of the second player");
  command->add_flag("--no-win-adjudication", options->noWinAdjudication,
                    "play every game on until the rules end it or its 400th "
                    "ply, however far a side is ahead");
  command->add_flag("--mpi", options->mpi,
                    "under mpirun: game k is played on rank k mod the "
                    "ranks, rank 0 counts them and writes the PGN");
  addJsonOption(*command, options->json);
  command->callback([options, command, first, second, sprt, &status] {
    // A and B in the order given: --sprt takes up to four words, and the
    // players' names among them (those without '=') are theirs.
    options->players.clear();
    std::vector<std::string> sprtWords;
    size_t sprtAt = 0;
    for (const CLI::Option* option : command->parse_order()) {
      if (option == sprt) {
        const std::string& word = options->sprt[sprtAt++];
        (word.find('=') == std::string::npos ? options->players : sprtWords)
            .push_back(word);
      } else if (option == first) {
        options->players.push_back(options->first);
      } else if (option == second) {
        options->players.push_back(options->second);
      }
    }
    options->sprt = sprtWords;
    if (options->players.size() < 2)
      throw ToolError(options->players.empty() ? "A is required"
                                               : "B is required");
    if (options->players.size() > 2)
      throw ToolError("match plays two players, A and B; " +
                      options->players[2] + " is a third");
    if (options->nodes == 0 && options->movetime == 0 && options->depth == 0 &&
        options->timeControl.empty())
      options->nodes = defaultNodes;
    try {
      runMatch(*options, status);
    } catch (const MatchError& error) {
      throw ToolError(error.what());
    }
  });
}
