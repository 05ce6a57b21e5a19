// marrowdale learn FILE... [--out PATH] [--hold-out N]
//                          [--fit exact|validated|ridge] [--penalty S]
//                          [--prior none|material] [--mirror]
//                          [--moves learner|legal] [--threads N] [--json]
//
// The learning of marrowdale-learn without its dialogue: the games of the
// files named, in that order, harvested, given pattern trees and fitted
// as the utility does, with the weight file read at start and saved after
// every fitted type by the utility's own rules (the file a run started
// from kept beside it, every save whole). PATH defaults to network.dat in
// the working folder; the run works in PATH's folder. With no option but
// --out and --json the file holds exactly the bytes the utility writes
// for the same files.
//
// --hold-out N keeps every N-th game (the N-th, the 2N-th, ... in load
// order over all files, as `marrowdale split --every N` divides one file)
// out of the harvest the trees and the weights are learned from, and
// reports after each type the errors on the games held out beside those
// of the empty table. --fit validated keeps, of the exact fit's steps and
// of ridge fits with a few penalties, the weights that predict those games
// best (Learning with held-out games in the README). --fit ridge runs one
// ridge fit, its penalty S times the mean squared net count of a type's
// nodes (--penalty, 10 by default), to its end, with or without held-out
// games. --prior material starts the ridge fits from each type's material
// table and pulls towards it instead of zero; --mirror learns from every
// position and its mirror image; --moves legal replays the moves by the
// rules of chess (Tables that win in the README). A hold-out that
// takes no game with a result measures nothing: bad input for the
// validated fit, a warning for the exact one. --threads N runs the
// learning on N threads (the machine's hardware threads by default), with
// the same weight file and figures for every count.
//
// Where standard error is a terminal a progress line shows the phase, its
// rate and about how long is left. Standard output gets plain lines as the
// phases end (and the learner's lines about the weight file), then a
// summary per type; with --json only a JSON document at the end.
//
// A run that could not save is refused before it learns: a weight file
// that no save replaces (a device, a FIFO, a socket, a symbolic link, a
// folder) or a folder that takes no lock or temporary file is bad input.
// A save that fails later ends the learning at once, with its cause on
// standard error and the summary of what was done. Exit status 0, 1 when
// a save failed, 2 for bad input.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "eval/WorkerPool.h"
#include "learn/Learner.h"
#include "learn/Validation.h"
#include "pgn/GameStore.h"
#include "tool/GameFiles.h"
#include "tool/LearnProgress.h"
#include "tool/LearnerConsole.h"
#include "tool/Options.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOutput.h"

namespace fs = std::filesystem;

namespace {

struct LearnOptions {
  std::vector<std::string> files;
  std::string out = networkFileName;
  int32_t holdOut = 0;  // 0: every game is learned from
  FitSettings fit;
  bool mirror = false;
  MoveRule moves = MoveRule::learner;
  size_t threads = defaultThreadCount();
  bool json = false;
};

const char* fitName(FitMethod method) {
  switch (method) {
    case FitMethod::validated:
      return "validated";
    case FitMethod::ridge:
      return "ridge";
    default:
      return "exact";
  }
}

constexpr int32_t firstType = Learner::firstTrainedType;
constexpr int32_t lastType = Learner::lastTrainedType;

// The folder the run works in and the weight file's name there.
struct OutputPlace {
  std::string folder;
  std::string name;
};

OutputPlace placeOf(const LearnOptions& options) {
  const fs::path out(options.out);
  const std::string name = out.filename().string();
  if (name.empty() || name == "." || name == "..")
    throw ToolError(options.out + ": names no file");
  OutputPlace place{out.parent_path().string(), name};
  if (place.folder.empty()) place.folder = ".";
  std::error_code error;
  if (!fs::is_directory(place.folder, error))
    throw ToolError(options.out + ": its folder " + place.folder +
                    " does not exist");
  if (fs::is_directory(out, error))
    throw ToolError(options.out + ": is a folder");
  for (const std::string& file : options.files)
    if (sameFile(options.out, file))
      throw ToolError(options.out + ": is an input; it is not written over");
  return place;
}

// Games with a result: those the harvest replays, one dot each.
int64_t gamesWithResult(const GameStore& games) {
  int64_t count = 0;
  for (const GameRecord& game : games.games)
    if (game.gameResult() != Undecided) ++count;
  return count;
}

// A save that failed, thrown from the learner's saves to end the learning
// at once.
struct SaveStopped {
  std::string cause;
};

// Puts the console back however the learning ends.
class ConsoleSwap {
 public:
  explicit ConsoleSwap(std::streambuf* stand_in)
      : console(std::cout.rdbuf(stand_in)) {}
  ~ConsoleSwap() { std::cout.rdbuf(console); }
  ConsoleSwap(const ConsoleSwap&) = delete;
  ConsoleSwap& operator=(const ConsoleSwap&) = delete;
  std::streambuf* original() const { return console; }

 private:
  std::streambuf* console;
};

// One learning run: its games, what the learner wrote and what each type's
// fitting came to.
class LearnRun {
 public:
  explicit LearnRun(const LearnOptions& options) : options(options) {}

  // Bad input is found before anything is learned or written.
  void prepare();
  void learn();
  void report() const;
  int status() const { return lines.saveFailed || !saveError.empty() ? 1 : 0; }

 private:
  // Refuses a hold-out that holds out no game for the validated fit, and
  // warns of it otherwise.
  void checkHeldOutGames() const;
  void harvest(Learner& learner);
  // After every line the learner writes, and every progress dot (nullptr).
  void consoleChanged(const std::string* line);
  void showTypeLine(int32_t type);
  void printSummary() const;
  Json summaryJson() const;
  std::string typeLineText(int32_t type) const;

  const LearnOptions& options;
  OutputPlace place;
  GameStore games;
  GameStore heldOutGames;
  int64_t gamesToReplay = 0;
  SampleStore heldOut[PositionTypeCount];
  std::optional<TypeFit> fits[PositionTypeCount];
  LearnerLines lines;
  std::string saveError;  // the cause of the save that ended the learning
  double seconds = 0.0;
  // While the learning runs: the learner's console, the real standard
  // output and the progress line.
  const LearnerConsole* console = nullptr;
  std::ostream* shown = nullptr;
  ProgressLine* progress = nullptr;
  int32_t typeShown = firstType - 1;  // the last type whose line is out
  bool harvestShown = false;
  size_t fileLinesShown = 0;
};

void LearnRun::prepare() {
  // The harvest replays the games; their text is not kept.
  games.keepText = false;
  for (const std::string& file : options.files) loadPgnFile(file, games);
  place = placeOf(options);
  gamesToReplay = gamesWithResult(games);
  if (options.holdOut > 0) {
    takeHeldOutGames(games, options.holdOut, heldOutGames);
    checkHeldOutGames();
  }
  // The run works in the weight file's folder, under its name; every PGN
  // file has been read. A run that could not save there stops before it
  // learns.
  fs::current_path(place.folder);
  Evaluator::networkName = place.name;
  const std::string obstacle = Evaluator::saveObstacle();
  if (!obstacle.empty())
    throw ToolError(options.out + ": cannot be saved: " + obstacle);
}

// Only games with a result give samples, so a hold-out that takes none of
// them measures nothing.
void LearnRun::checkHeldOutGames() const {
  if (gamesWithResult(heldOutGames) > 0) return;
  const std::string what =
      "--hold-out " + std::to_string(options.holdOut) + " holds out no game" +
      (heldOutGames.size() == 0 ? "" : " with a result") + " of the " +
      std::to_string(games.size() + heldOutGames.size()) + " read";
  if (options.fit.method == FitMethod::validated)
    throw ToolError(what + ", so --fit validated has nothing to choose with");
  std::cerr << "marrowdale: warning: " << what
            << "; there are no held-out errors to report\n";
}

void LearnRun::harvest(Learner& learner) {
  learner.moveRule = options.moves;
  if (options.holdOut > 0) {
    // The held-out games first, their samples set aside; the harvest of a
    // game does not depend on the games before it. They are measured as
    // they stand: mirrored copies would only count them twice.
    learner.processGames(heldOutGames);
    for (int32_t type = 0; type < PositionTypeCount; ++type)
      heldOut[type] = std::move(learner.sampleStores[type]);
  }
  learner.mirrorSamples = options.mirror;
  learner.materialRoots = options.fit.materialPrior;
  learner.processGames(games);
}

void LearnRun::learn() {
  LearnerConsole learnerConsole(
      [this](const std::string* line) { consoleChanged(line); });
  console = &learnerConsole;
  ConsoleSwap swap(&learnerConsole);
  std::ostream standardOutput(swap.original());
  shown = &standardOutput;
  ProgressLine line(gamesToReplay);
  progress = &line;

  // The learner reads the weight file when it is made. A save that fails
  // ends the learning: what the run learns after it could go nowhere.
  Evaluator::onFailedSave = [](const std::string& cause) {
    throw SaveStopped{cause};
  };
  const auto start = std::chrono::steady_clock::now();
  try {
    Learner learner;
    learner.setThreadCount(options.threads);
    harvest(learner);
    learner.buildAllPatternTrees();
    if (options.holdOut == 0 && options.fit.method == FitMethod::exact) {
      learner.releaseFittedSamples = true;
      learner.fitWeights();
    } else {
      fitWeightsWithHeldOut(learner, heldOut, options.fit,
                            [this](const TypeFit& fit) {
                              fits[fit.type] = fit;
                              showTypeLine(fit.type);
                            });
    }
    showTypeLine(lastType);
  } catch (const SaveStopped& stopped) {
    saveError = stopped.cause;
  }
  Evaluator::onFailedSave = nullptr;
  seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  lines = learnerConsole.lines();
  progress->clear();
  // The error line the stopped type wrote last was its fitting's first;
  // the fitted weights were never measured.
  if (!saveError.empty() && lines.type >= 0)
    lines.types[lines.type].hasErrors = false;
  if (!saveError.empty())
    std::cerr << "marrowdale: " << saveError << "; the learning stops here, "
              << "and " << options.out << " keeps the weights of the last "
              << "save\n";
  progress = nullptr;
  shown = nullptr;
  console = nullptr;
}

void LearnRun::consoleChanged(const std::string* written) {
  if (console == nullptr) return;  // the learning is over
  lines = console->lines();
  if (written != nullptr) {
    const std::string& line = *written;
    // What the learner says of the weight file is shown as it comes.
    for (; fileLinesShown < lines.fileLines.size(); ++fileLinesShown) {
      if (options.json) continue;
      progress->clear();
      *shown << lines.fileLines[fileLinesShown] << '\n' << std::flush;
    }
    if (lines.phase == LearnPhase::trees && !harvestShown) {
      harvestShown = true;
      if (!options.json) {
        progress->clear();
        *shown << "harvest: " << lines.gamesReplayed << " games replayed";
        if (options.holdOut > 0)
          *shown << ", " << heldOutGames.size() << " of the "
                 << games.size() + heldOutGames.size()
                 << " games held out of the fitting";
        *shown << '\n' << std::flush;
      }
    }
    // Without held-out games a type is done when the next one begins.
    if (options.holdOut == 0 && lines.phase == LearnPhase::fitting &&
        line.starts_with("Fitting weights of positiontype "))
      showTypeLine(lines.type - 1);
  }
  progress->update(lines);
}

void LearnRun::showTypeLine(int32_t type) {
  for (int32_t t = typeShown + 1; t <= type && t <= lastType; ++t) {
    typeShown = t;
    if (options.json) continue;
    progress->clear();
    *shown << typeLineText(t) << '\n' << std::flush;
  }
}

// The steps of a type's fitting: the validated fit counts its own, the
// exact fit's are its dots and its first step.
int32_t stepsOf(const TypeLines& read, const std::optional<TypeFit>& fit) {
  return fit && fit->steps >= 0 ? fit->steps : read.steps;
}

std::string LearnRun::typeLineText(int32_t type) const {
  const TypeLines& read = lines.types[type];
  std::string text = "type " + std::to_string(type) + ": " +
                     std::to_string(read.samples) + " samples, " +
                     std::to_string(read.nodes) + " nodes, " +
                     std::to_string(stepsOf(read, fits[type])) + " steps";
  if (!fits[type]) return text;
  const TypeFit& fit = *fits[type];
  if (fit.keptStep == 0 && fit.penalty > 0.0)
    text += ", the material table kept";
  else if (fit.keptStep == 0)
    text += ", the zero weights kept";
  else if (fit.keptStep > 0 && fit.penalty == 0.0)
    text += ", kept step " + std::to_string(fit.keptStep) + " of the exact fit";
  else if (fit.keptStep > 0)
    text += ", kept step " + std::to_string(fit.keptStep) +
            " of the ridge fit with penalty " + formatNumber(fit.penalty);
  text += "; mean squared error " + formatNumber(fit.training.meanSquared()) +
          " on the fitted games";
  if (fit.heldOut.samples == 0) return text + ", no held-out samples";
  text += ", " + formatNumber(fit.heldOut.meanSquared()) +
          " on the held-out games, " +
          formatNumber(fit.emptyHeldOut.meanSquared()) +
          " for the empty table there";
  if (!fit.betterThanEmptyTable())
    text += "; type " + std::to_string(type) +
            " is no better than the empty table on the held-out games";
  return text;
}

// The penalty of the weights kept: "exact" for a step of the exact fit,
// "material" for the material table the ridge fits start from, "-" for
// the zero weights or a fit that keeps its last step.
std::string penaltyText(const TypeFit& fit) {
  if (fit.keptStep == 0 && fit.penalty > 0.0) return "material";
  if (fit.keptStep <= 0) return "-";
  return fit.penalty == 0.0 ? "exact" : formatNumber(fit.penalty);
}

// The options that change the learning, as the summary names them.
std::string modesText(const LearnOptions& options) {
  std::string text;
  if (options.fit.method == FitMethod::ridge)
    text += ", fit ridge with penalty " +
            formatNumber(options.fit.penaltyScale) + " times the mean count";
  if (options.fit.materialPrior) text += ", towards the material table";
  if (options.mirror) text += ", samples mirrored";
  if (options.moves == MoveRule::legal) text += ", moves by the rules of chess";
  return text;
}

// "2nd", "3rd", "10th", "21st".
std::string ordinal(int32_t n) {
  const int32_t lastTwo = n % 100, last = n % 10;
  const char* ending = "th";
  if (lastTwo < 11 || lastTwo > 13)
    ending = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
  return std::to_string(n) + ending;
}

// "6-13" and "all" rows sum the types' figures.
struct SummaryRow {
  size_t samples = 0;
  StoreErrors training, heldOut, emptyHeldOut;
};

void LearnRun::printSummary() const {
  std::cout << "\nlearned " << options.out << " from "
            << games.size() + heldOutGames.size() << " games";
  if (options.holdOut > 0)
    std::cout << ", " << heldOutGames.size() << " of them held out (every "
              << ordinal(options.holdOut) << ")";
  if (options.holdOut > 0 && options.fit.method != FitMethod::ridge)
    std::cout << ", fit " << fitName(options.fit.method);
  std::cout << modesText(options) << "\n";
  const bool withHeldOut = options.holdOut > 0;
  std::cout << " type  samples   nodes  steps";
  if (withHeldOut)
    std::cout << "     penalty  kept  training error  held-out samples  "
                 "held-out error  empty table\n";
  else
    std::cout << "  mean squared error  mean error  hit percentage\n";
  SummaryRow all;
  std::vector<int32_t> noBetter;
  for (int32_t type = firstType; type <= lastType; ++type) {
    const TypeLines& read = lines.types[type];
    std::cout << padLeft(std::to_string(type), 5)
              << padLeft(std::to_string(read.samples), 9)
              << padLeft(std::to_string(read.nodes), 8)
              << padLeft(std::to_string(stepsOf(read, fits[type])), 7);
    if (!withHeldOut) {
      if (!read.hasErrors) {
        std::cout << padLeft("-", 20) << padLeft("-", 12) << padLeft("-", 16)
                  << '\n';
        continue;
      }
      std::cout << padLeft(formatNumber(read.meanSquared), 20)
                << padLeft(formatNumber(read.meanAbsolute), 12)
                << padLeft(formatNumber(read.hitPercentage), 16) << '\n';
      continue;
    }
    if (!fits[type]) {  // not fitted: the learning stopped before it
      std::cout << padLeft("-", 12) << padLeft("-", 6) << padLeft("-", 16)
                << padLeft("-", 18) << padLeft("-", 16) << padLeft("-", 13)
                << '\n';
      continue;
    }
    const TypeFit& fit = *fits[type];
    all.training.samples += fit.training.samples;
    all.training.squaredSum += fit.training.squaredSum;
    all.heldOut.samples += fit.heldOut.samples;
    all.heldOut.squaredSum += fit.heldOut.squaredSum;
    all.emptyHeldOut.samples += fit.emptyHeldOut.samples;
    all.emptyHeldOut.squaredSum += fit.emptyHeldOut.squaredSum;
    std::cout << padLeft(penaltyText(fit), 12)
              << padLeft(fit.keptStep >= 0 ? std::to_string(fit.keptStep) : "-",
                         6)
              << padLeft(fit.training.samples > 0
                             ? formatNumber(fit.training.meanSquared())
                             : "-",
                         16)
              << padLeft(std::to_string(fit.heldOut.samples), 18);
    if (fit.heldOut.samples == 0) {
      std::cout << padLeft("-", 16) << padLeft("-", 13) << '\n';
      continue;
    }
    std::cout << padLeft(formatNumber(fit.heldOut.meanSquared()), 16)
              << padLeft(formatNumber(fit.emptyHeldOut.meanSquared()), 13)
              << '\n';
    if (!fit.betterThanEmptyTable()) noBetter.push_back(type);
  }
  if (!saveError.empty()) {
    // Sums over the types fitted before the stop would pass for the run's.
    std::cout << "the learning stopped at a failed save: a type without "
                 "figures was not fitted or not measured\n";
  } else if (withHeldOut) {
    std::cout << padLeft("6-13", 5)
              << padLeft(std::to_string(all.training.samples), 9)
              << padLeft("", 8 + 7 + 12 + 6)
              << padLeft(formatNumber(all.training.meanSquared()), 16)
              << padLeft(std::to_string(all.heldOut.samples), 18)
              << padLeft(formatNumber(all.heldOut.meanSquared()), 16)
              << padLeft(formatNumber(all.emptyHeldOut.meanSquared()), 13)
              << '\n';
    if (noBetter.empty()) {
      std::cout << "every type with held-out samples is better than the "
                   "empty table on them\n";
    } else {
      std::cout << "no better than the empty table on the held-out games: "
                << (noBetter.size() == 1 ? "type " : "types ");
      for (size_t i = 0; i < noBetter.size(); ++i)
        std::cout << (i == 0 ? "" : ", ") << noBetter[i];
      std::cout << '\n';
    }
  }
  std::cout << "time: " << formatNumber(seconds) << " s\n";
}

Json errorsJson(const StoreErrors& errors) {
  Json json = {{"samples", errors.samples},
               {"meanSquaredError", nullptr},
               {"meanAbsoluteError", nullptr},
               {"hitPercentage", nullptr}};
  if (errors.samples == 0) return json;
  json["meanSquaredError"] = errors.meanSquared();
  json["meanAbsoluteError"] = errors.meanAbsolute();
  json["hitPercentage"] = errors.hitPercentage();
  return json;
}

Json LearnRun::summaryJson() const {
  Json types = Json::array();
  Json noBetter = Json::array();
  for (int32_t type = firstType; type <= lastType; ++type) {
    const TypeLines& read = lines.types[type];
    Json row = {{"type", type},
                {"samples", read.samples},
                {"nodes", read.nodes},
                {"steps", stepsOf(read, fits[type])}};
    if (!fits[type] && options.holdOut > 0) {
      // A held-out run's row, for a type that the learning stopped before.
      for (const char* key : {"penalty", "keptStep", "training", "heldOut"})
        row[key] = nullptr;
      types.push_back(row);
      continue;
    }
    if (!fits[type]) {
      row["meanSquaredError"] =
          read.hasErrors ? Json(read.meanSquared) : Json();
      row["meanAbsoluteError"] =
          read.hasErrors ? Json(read.meanAbsolute) : Json();
      row["hitPercentage"] = read.hasErrors ? Json(read.hitPercentage) : Json();
      types.push_back(row);
      continue;
    }
    const TypeFit& fit = *fits[type];
    row["penalty"] = fit.keptStep > 0 ? Json(fit.penalty) : Json();
    row["keptStep"] = fit.keptStep >= 0 ? Json(fit.keptStep) : Json();
    if (fit.materialPrior) {
      row["keptMaterialTable"] = fit.keptStep == 0 && fit.penalty > 0.0;
      row["pawnUnit"] = fit.pawnUnit;
    }
    row["training"] = errorsJson(fit.training);
    Json heldOutRow = errorsJson(fit.heldOut);
    heldOutRow["emptyTableMeanSquaredError"] =
        fit.emptyHeldOut.samples > 0 ? Json(fit.emptyHeldOut.meanSquared())
                                     : Json();
    heldOutRow["betterThanEmptyTable"] = fit.betterThanEmptyTable();
    row["heldOut"] = heldOutRow;
    if (fit.heldOut.samples > 0 && !fit.betterThanEmptyTable())
      noBetter.push_back(type);
    types.push_back(row);
  }
  Json document = {
      {"files", options.files},
      {"out", options.out},
      {"games", games.size() + heldOutGames.size()},
      {"gamesReplayed", lines.gamesReplayed},
      {"fit", fitName(options.fit.method)},
      {"penaltyScale", options.fit.method == FitMethod::ridge
                           ? Json(options.fit.penaltyScale)
                           : Json()},
      {"prior", options.fit.materialPrior ? "material" : "none"},
      {"mirror", options.mirror},
      {"moves", options.moves == MoveRule::legal ? "legal" : "learner"},
      {"holdOut", options.holdOut > 0 ? Json(options.holdOut) : Json()},
      {"heldOutGames", heldOutGames.size()},
      {"types", types}};
  if (options.holdOut > 0) document["noBetterThanEmptyTable"] = noBetter;
  document["messages"] = lines.fileLines;
  document["startFileUnfinished"] = lines.startUnfinished;
  document["saved"] = status() == 0;
  document["saveError"] = saveError.empty() ? Json() : Json(saveError);
  document["seconds"] = seconds;
  return document;
}

void LearnRun::report() const {
  if (options.json)
    printJson(summaryJson());
  else
    printSummary();
}

void learnFromFiles(const LearnOptions& options, int& status) {
  LearnRun run(options);
  run.prepare();
  run.learn();
  run.report();
  status = run.status();
}

}  // namespace

void addLearnCommand(CLI::App& tool, int& status) {
  CLI::App* command = tool.add_subcommand(
      "learn",
      "Learn the weights from the games of PGN files as marrowdale-learn "
      "does, without its questions");
  auto options = std::make_shared<LearnOptions>();
  command->add_option("FILE", options->files, "PGN files, learned in order")
      ->required();
  command->add_option("--out", options->out,
                      "the weight file read at start and saved (default "
                      "network.dat)");
  CLI::Option* holdOut =
      command
          ->add_option("--hold-out", options->holdOut,
                       "N: keep every N-th game out of the fitting and "
                       "report the errors on those games")
          ->check(CLI::Range(2, 1 << 30));
  const std::map<std::string, FitMethod> methods = {
      {"exact", FitMethod::exact},
      {"validated", FitMethod::validated},
      {"ridge", FitMethod::ridge}};
  command
      ->add_option("--fit", options->fit.method,
                   "exact (the utility's fit, the default), validated (of "
                   "the exact fit's steps and ridge fits, the weights that "
                   "predict the held-out games best; needs --hold-out) or "
                   "ridge (one ridge fit with --penalty, to its end)")
      ->transform(CLI::CheckedTransformer(methods, CLI::ignore_case));
  CLI::Option* penalty =
      command
          ->add_option("--penalty", options->fit.penaltyScale,
                       "S: the ridge fit's penalty, S times the mean squared "
                       "net count of a type's nodes (default 10; needs "
                       "--fit ridge)")
          ->check(CLI::Range(1e-6, 1e6));
  const std::map<std::string, bool> priors = {{"none", false},
                                              {"material", true}};
  command
      ->add_option("--prior", options->fit.materialPrior,
                   "none (the default) or material: the ridge fits pull "
                   "the weights towards each type's material table and "
                   "start from it (needs --fit validated or ridge)")
      ->transform(CLI::CheckedTransformer(priors, CLI::ignore_case));
  command->add_flag("--mirror", options->mirror,
                    "learn from every position and its mirror image (files "
                    "a and h exchanged), for a table that gives both one "
                    "value");
  const std::map<std::string, MoveRule> rules = {{"learner", MoveRule::learner},
                                                 {"legal", MoveRule::legal}};
  command
      ->add_option("--moves", options->moves,
                   "learner (the learner's rule, the default) or legal: "
                   "replay the moves by the rules of chess, so that a move "
                   "whose first namesake is pinned keeps its game")
      ->transform(CLI::CheckedTransformer(rules, CLI::ignore_case));
  command
      ->add_option_function<std::string>(
          "--threads",
          [options](const std::string& text) {
            const std::optional<size_t> count = parseThreadCount(text);
            if (!count)
              throw ToolError("--threads " + text +
                              ": the thread count must be " + threadCountRule);
            options->threads = *count;
          },
          "N: the threads the learning runs on (default: the machine's "
          "hardware threads); every count gives the same weight file")
      ->type_name("N");
  addJsonOption(*command, options->json);
  command->callback([options, holdOut, penalty, &status] {
    const FitMethod method = options->fit.method;
    if (method == FitMethod::validated && holdOut->count() == 0)
      throw ToolError(
          "--fit validated needs --hold-out N: the held-out "
          "games decide how far the fit goes");
    if (penalty->count() > 0 && method != FitMethod::ridge)
      throw ToolError("--penalty needs --fit ridge: no other fit takes one");
    if (options->fit.materialPrior && method == FitMethod::exact)
      throw ToolError(
          "--prior material needs --fit validated or --fit ridge: the "
          "exact fit has no penalty to pull with");
    learnFromFiles(*options, status);
  });
}
