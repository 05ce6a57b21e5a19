// marrowdale match A B (--games N | --sprt elo0=E0 elo1=E1 [alpha=A]
//   [beta=B]) [--nodes K | --movetime MS] [--openings FILE] [--plies P]
//   [--concurrency N] [--pgn OUT] [--json]
//
// Plays A against B and says which is stronger. A and B are weight files
// (played by the reference search), "material", "pst" or "uci:COMMAND".
// Each opening is played twice, each player White once; the counts, the
// Elo difference with its 95 % interval (from the pentanomial counts of
// the pairs) and the LLR of the SPRT with its bounds come at the end, and
// on a terminal a progress line shows them as the games finish. With
// --pgn every game is written to OUT as it is counted, so that a match
// stopped midway keeps every finished game. See MatchRunner.h for the
// order of games, MatchGame.h for adjudication and MatchStats.h for the
// arithmetic.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "match/MatchError.h"
#include "match/MatchOpenings.h"
#include "match/MatchRunner.h"
#include "tool/OpeningFiles.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOutput.h"

namespace {

struct MatchOptions {
  std::string first, second;
  int64_t games = 0;
  std::vector<std::string> sprt;
  uint64_t nodes = 0;
  int64_t movetime = 0;
  std::string openings;
  int plies = 8;
  int concurrency = 0;
  std::string pgn;
  bool json = false;
};

// The default limit when neither --nodes nor --movetime is given.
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
  for (const double p : {test.alpha, test.beta})
    if (!(p > 0.0 && p < 0.5))
      throw ToolError(
          "--sprt: alpha and beta are probabilities above 0 and below 0.5");
  return test;
}

// --- Output ------------------------------------------------------------------

std::string signedNumber(double value, int digits) {
  if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
  value += 0.0;  // an even score's Elo is -0
  std::ostringstream text;
  text << std::showpos << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

std::string eloText(const EloEstimate& elo) {
  return signedNumber(elo.elo, 1) + " [" + signedNumber(elo.low, 1) + ", " +
         signedNumber(elo.high, 1) + "]";
}

const char* verdictText(SprtVerdict verdict) {
  switch (verdict) {
    case SprtVerdict::AcceptH1:
      return "H1 accepted: the first player is stronger by elo1 or more";
    case SprtVerdict::AcceptH0:
      return "H0 accepted: the first player is not stronger by elo1";
    default:
      return "no decision yet";
  }
}

// The one progress line, written over itself on a terminal.
void showProgress(const MatchSummary& summary, int running, int64_t games,
                  const std::optional<SprtTest>& sprt) {
  std::string line = "games " + std::to_string(summary.games());
  if (games > 0) line += "/" + std::to_string(games);
  line += " (" + std::to_string(running) + " running)  +" +
          std::to_string(summary.outcomes.wins) + " =" +
          std::to_string(summary.outcomes.draws) + " -" +
          std::to_string(summary.outcomes.losses) + "  Elo " +
          eloText(summary.elo);
  if (sprt)
    line += "  LLR " + fixed(summary.llr, 2) + " [" +
            fixed(sprt->lowerBound(), 2) + ", " + fixed(sprt->upperBound(), 2) +
            "]";
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
}

void printText(const MatchSummary& summary, const MatchOptions& options,
               const std::optional<SprtTest>& sprt,
               const std::string& openings) {
  std::cout << "match: " << summary.first << " against " << summary.second
            << '\n'
            << "openings: " << openings << ", each played with both colours\n"
            << "limit: "
            << (options.movetime > 0 ? std::to_string(options.movetime) + " ms"
                                     : std::to_string(options.nodes) + " nodes")
            << " a move\n";
  std::cout << "games: " << summary.games()
            << (summary.interrupted ? " (stopped by a signal)" : "") << '\n';
  const Outcomes& o = summary.outcomes;
  std::cout << summary.first << ": " << o.wins << " wins, " << o.draws
            << " draws, " << o.losses << " losses, score "
            << fixed(100.0 * o.score(), 1) << " %\n";
  std::cout << "by colour: white won " << summary.whiteWins << ", black won "
            << summary.blackWins << ", drawn " << summary.draws << '\n';
  std::cout << "pairs by " << summary.first << "'s points (0, 1/2, 1, 3/2, 2):";
  for (const int64_t count : summary.pairs) std::cout << ' ' << count;
  std::cout << '\n';
  std::cout << "Elo difference: " << eloText(summary.elo)
            << " (95 %, from the pairs)\n";
  if (sprt)
    std::cout << "SPRT elo0=" << sprt->elo0 << " elo1=" << sprt->elo1
              << " alpha=" << sprt->alpha << " beta=" << sprt->beta << ": LLR "
              << fixed(summary.llr, 3) << ", bounds ["
              << fixed(sprt->lowerBound(), 3) << ", "
              << fixed(sprt->upperBound(), 3)
              << "]: " << verdictText(summary.verdict) << '\n';
  std::cout << "endings:";
  bool firstEnding = true;
  for (const auto& [ending, count] : summary.endings) {
    std::cout << (firstEnding ? " " : ", ") << ending << " " << count;
    firstEnding = false;
  }
  std::cout << (summary.endings.empty() ? " none\n" : "\n");
}

Json eloJson(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

void printJsonSummary(const MatchSummary& summary, const MatchOptions& options,
                      const std::optional<SprtTest>& sprt,
                      const std::string& openings) {
  Json document = {
      {"first", summary.first},
      {"second", summary.second},
      {"openings", openings},
      {"nodes", options.movetime > 0 ? Json(nullptr) : Json(options.nodes)},
      {"movetime",
       options.movetime > 0 ? Json(options.movetime) : Json(nullptr)},
      {"games", summary.games()},
      {"interrupted", summary.interrupted},
      {"wins", summary.outcomes.wins},
      {"draws", summary.outcomes.draws},
      {"losses", summary.outcomes.losses},
      {"score", summary.outcomes.score()},
      {"whiteWins", summary.whiteWins},
      {"blackWins", summary.blackWins},
      {"drawn", summary.draws},
      {"pentanomial", summary.pairs},
      {"elo",
       {{"value", eloJson(summary.elo.elo)},
        {"low", eloJson(summary.elo.low)},
        {"high", eloJson(summary.elo.high)}}},
      {"endings", summary.endings}};
  if (sprt) {
    const char* verdict = summary.verdict == SprtVerdict::AcceptH1   ? "H1"
                          : summary.verdict == SprtVerdict::AcceptH0 ? "H0"
                                                                     : nullptr;
    document["sprt"] = {{"elo0", sprt->elo0},
                        {"elo1", sprt->elo1},
                        {"alpha", sprt->alpha},
                        {"beta", sprt->beta},
                        {"llr", summary.llr},
                        {"lower", sprt->lowerBound()},
                        {"upper", sprt->upperBound()},
                        {"accepted", verdict ? Json(verdict) : Json(nullptr)}};
  } else {
    document["sprt"] = nullptr;
  }
  printJson(document);
}

// --- The PGN file -----------------------------------------------------------

// OUT, opened for writing game by game: not an input of the match and
// nothing but a regular file. A symbolic link is followed to the file it
// leads to, as every output of the tool follows one, and stays as it is.
class PgnOutput {
 public:
  PgnOutput(const std::string& path, const std::vector<std::string>& inputs)
      : path(path) {
    const std::string target = outputTarget(path);
    for (const std::string& input : inputs)
      if (sameFile(target, input))
        throw ToolError(path + ": the PGN output would overwrite an input");
    struct stat status;
    if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
      throw ToolError(path + ": is no regular file");
    // The name found is no link; one put there meanwhile is not followed.
    descriptor =
        open(target.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) throw ToolError(path + ": cannot be written");
  }
  ~PgnOutput() {
    if (descriptor >= 0) close(descriptor);
  }
  void write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          ::write(descriptor, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ToolError(path + ": cannot be written");
      done += size_t(n);
    }
  }

 private:
  std::string path;
  int descriptor = -1;
};

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &local);
  return text;
}

// --- The match --------------------------------------------------------------

std::atomic<bool> interrupted{false};

extern "C" void onSignal(int) { interrupted = true; }

void runMatch(const MatchOptions& options, int& status) {
  // The settings.
  if (options.games == 0 && options.sprt.empty())
    throw ToolError("match needs --games N or --sprt elo0=E0 elo1=E1");
  if (options.games % 2 != 0)
    throw ToolError("--games " + std::to_string(options.games) +
                    ": games come in pairs, one opening with both colours; "
                    "give an even number");
  std::optional<SprtTest> sprt;
  if (!options.sprt.empty()) sprt = sprtTest(options.sprt);
  MatchSettings settings;
  settings.games = options.games;
  settings.sprt = sprt;
  settings.limit.nodes = options.movetime > 0 ? 0 : options.nodes;
  settings.limit.movetime = options.movetime;
  settings.plies = options.plies;
  settings.concurrency =
      options.concurrency > 0
          ? options.concurrency
          : int(std::max(1u, std::thread::hardware_concurrency()));
  std::string openings = std::to_string(options.plies) + " random quiet plies";
  if (!options.openings.empty()) {
    settings.openings = readOpenings(options.openings, options.plies);
    openings = options.openings + ", " +
               std::to_string(settings.openings.size()) + " positions";
  }

  // The players, read (and a UCI engine tried once) before any game.
  PlayerChoice first = playerChoice(options.first);
  PlayerChoice second = playerChoice(options.second);
  for (const PlayerChoice* choice : {&first, &second})
    if (choice->kind == PlayerChoice::Kind::Uci) makePlayer(*choice);

  std::unique_ptr<PgnOutput> pgn;
  if (!options.pgn.empty())
    pgn = std::make_unique<PgnOutput>(
        options.pgn, std::vector<std::string>{options.first, options.second,
                                              options.openings});

  // Ctrl-C or a kill ends the match, not the tool: the games so far are
  // kept and counted. A second signal ends the tool at once.
  interrupted = false;
  std::signal(SIGPIPE, SIG_IGN);  // an engine that ends closes its pipe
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

  const bool terminal = isatty(STDERR_FILENO) != 0;
  const std::string date = today();
  MatchRunner runner(std::move(first), std::move(second), settings);
  const MatchSummary summary = runner.run(
      [&](int64_t number, const PlayedGame& game) {
        if (pgn)
          pgn->write(pgnText(game, "marrowdale match", date, int(number + 1)));
      },
      [&](const MatchSummary& sofar, int running) {
        if (terminal) showProgress(sofar, running, options.games, sprt);
      },
      interrupted);
  if (terminal) std::fputs("\n", stderr);

  if (options.json)
    printJsonSummary(summary, options, sprt, openings);
  else
    printText(summary, options, sprt, openings);
  if (summary.interrupted) status = 130;
}

}  // namespace

void addMatchCommand(CLI::App& tool, int& status) {
  CLI::App* command = tool.add_subcommand(
      "match", "Play two tables or engines against each other, with an SPRT");
  auto options = std::make_shared<MatchOptions>();
  command
      ->add_option(
          "A", options->first,
          "the first player: a weight file, material, pst or uci:COMMAND")
      ->required();
  command->add_option("B", options->second, "the second player, as A")
      ->required();
  command
      ->add_option("--games", options->games,
                   "games to play (even: one opening with both colours); with "
                   "--sprt, the most")
      ->check(CLI::Range(int64_t{2}, int64_t{1} << 40));
  command
      ->add_option("--sprt", options->sprt,
                   "elo0=E0 elo1=E1 [alpha=A] [beta=B] (both 0.05 by default)")
      ->expected(2, 4);
  auto* nodes = command
                    ->add_option("--nodes", options->nodes,
                                 "nodes a move (default 10000)")
                    ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40));
  command->add_option("--movetime", options->movetime, "milliseconds a move")
      ->check(CLI::Range(int64_t{1}, int64_t{86400000}))
      ->excludes(nodes);
  command->add_option("--openings", options->openings,
                      "a PGN file (cut at --plies) or an EPD file (.epd)");
  command
      ->add_option("--plies", options->plies,
                   "plies of each PGN game, or of random moves, to start from "
                   "(default 8)")
      ->check(CLI::Range(0, 200));
  command
      ->add_option("--concurrency", options->concurrency,
                   "games at once (default: the hardware threads)")
      ->check(CLI::Range(1, 1024));
  command->add_option("--pgn", options->pgn, "write every game to OUT");
  addJsonOption(*command, options->json);
  command->callback([options, &status] {
    if (options->nodes == 0 && options->movetime == 0)
      options->nodes = defaultNodes;
    try {
      runMatch(*options, status);
    } catch (const MatchError& error) {
      throw ToolError(error.what());
    }
  });
}
