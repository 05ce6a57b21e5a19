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
// rules of chess (Tables that win in the README). --mpi, under mpirun,
// shares the games out among the ranks by consecutive ranges: every rank
// harvests its share and holds its samples alone, the ranks learn
// together, and the weight file, the summary and every figure are those
// of one process; rank 0 alone reads the weight file at start, saves it
// and prints. A hold-out that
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
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "eval/WorkerPool.h"
#include "learn/Learner.h"
#include "learn/Validation.h"
#include "mpi/MpiSession.h"
#include "pgn/GameStore.h"
#include "tool/GameFiles.h"
#include "tool/LearnProgress.h"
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
  bool mpi = false;  // the learning shared out among mpirun's ranks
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

// Ends the command on a rank that leaves the saying to rank 0.
struct QuietStop {
  int status;
};

// The games of a rank's share: of the games in load order, the rank's
// range when they are cut into `ranks` consecutive ranges of about equal
// numbers.
void keepShare(GameStore& games, size_t rank, size_t ranks) {
  const ShareRange share = shareOf(games.games.size(), rank, ranks);
  games.games.erase(games.games.begin() + share.end, games.games.end());
  games.games.erase(games.games.begin(), games.games.begin() + share.begin);
  if (!games.gameOffsets.empty()) {
    const size_t end = std::min(share.end, games.gameOffsets.size());
    const size_t begin = std::min(share.begin, end);
    games.gameOffsets.erase(games.gameOffsets.begin() + end,
                            games.gameOffsets.end());
    games.gameOffsets.erase(games.gameOffsets.begin(),
                            games.gameOffsets.begin() + begin);
  }
}

// Takes the learner's console lines away while it learns (the command
// shows its own, from the learner's figures), and puts the console back
// however the learning ends.
class ConsoleAside {
 public:
  ConsoleAside() : console(std::cout.rdbuf(&nowhere)) {}
  ~ConsoleAside() { std::cout.rdbuf(console); }
  ConsoleAside(const ConsoleAside&) = delete;
  ConsoleAside& operator=(const ConsoleAside&) = delete;
  std::streambuf* original() const { return console; }
  // Where what is set aside goes.
  std::streambuf* nowhereAtAll() { return &nowhere; }

 private:
  // Takes every character and keeps none.
  struct Nowhere : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override {
      return count;
    }
  } nowhere;
  std::streambuf* console;
};

// One learning run: its games, the learner's figures and what each type's
// fitting came to.
class LearnRun {
 public:
  // On ranks with the session; on one process without.
  LearnRun(const LearnOptions& options, const MpiSession* session)
      : options(options), session(session) {
    if (session != nullptr) link = session->rankLink();
  }

  // Bad input is found before anything is learned or written.
  void prepare();
  void learn();
  void report() const;
  int status() const {
    if (!rankFailure.empty()) return BadInputStatus;
    return saveError.empty() ? 0 : 1;
  }

 private:
  void prepareRank();
  // Whether this process says what the run does: rank 0, or the one.
  bool speaks() const { return session == nullptr || session->first(); }
  // Refuses a hold-out that holds out no game for the validated fit, and
  // warns of it otherwise.
  void checkHeldOutGames() const;
  void learnWith(Learner& learner);
  void learnOnRanks(Learner& learner);
  void harvest(Learner& learner);
  // After every change of the learner's figures.
  void figuresChanged(const LearningFigures& now);
  // A line the learner wrote about the weight file.
  void fileMessage(const std::string& line);
  void showTypeLine(int32_t type);
  void printSummary() const;
  Json summaryJson() const;
  std::string typeLineText(int32_t type) const;

  const LearnOptions& options;
  const MpiSession* session;
  RankLink link;
  OutputPlace place;
  GameStore games;
  size_t totalGames = 0;  // read, over every rank's share
  GameStore heldOutGames;
  int64_t gamesToReplay = 0;
  SampleStore heldOut[PositionTypeCount];
  std::optional<TypeFit> fits[PositionTypeCount];
  LearningFigures figures;
  // What the learner said about the weight file: its reading at start, the
  // kept copy of the file it started from, failed saves.
  std::vector<std::string> fileLines;
  bool startUnfinished = false;  // the file read at start was left so
  std::string saveError;    // the cause of the save that ended the learning
  std::string rankFailure;  // what stopped every rank, and where
  double seconds = 0.0;
  // While the learning runs: the real standard output and the progress
  // line.
  std::ostream* shown = nullptr;
  ProgressLine* progress = nullptr;
  int32_t typeShown = firstType - 1;  // the last type whose line is out
  bool harvestShown = false;
};

void LearnRun::prepare() {
  if (session == nullptr) return prepareRank();
  // Every rank reads the files, and every rank learns whether each could:
  // the first failure is the run's one message, from rank 0.
  std::string failure;
  try {
    prepareRank();
  } catch (const ToolError& error) {
    failure = error.what();
  }
  const std::vector<std::string> everyRank = session->gatherAll(failure);
  for (size_t rank = 0; rank < everyRank.size(); ++rank) {
    if (everyRank[rank].empty()) continue;
    if (!session->first()) throw QuietStop{BadInputStatus};
    throw ToolError(rank == 0 ? everyRank[rank]
                              : "rank " + std::to_string(rank) + ": " +
                                    everyRank[rank]);
  }
}

void LearnRun::prepareRank() {
  // The harvest replays the games; their text is not kept.
  games.keepText = false;
  for (const std::string& file : options.files) loadPgnFile(file, games);
  place = placeOf(options);
  totalGames = games.size();
  if (session != nullptr) keepShare(games, session->rank(), session->size());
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
  // Rank 0 alone reads the weight file and saves it.
  if (!speaks()) return;
  const std::string obstacle = Evaluator::saveObstacle();
  if (!obstacle.empty())
    throw ToolError(options.out + ": cannot be saved: " + obstacle);
}

// Only games with a result give samples, so a hold-out that takes none of
// them measures nothing.
void LearnRun::checkHeldOutGames() const {
  if (gamesWithResult(heldOutGames) > 0) return;
  const std::string what = "--hold-out " + std::to_string(options.holdOut) +
                           " holds out no game" +
                           (heldOutGames.size() == 0 ? "" : " with a result") +
                           " of the " + std::to_string(totalGames) + " read";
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
  ConsoleAside aside;
  // On ranks, rank 0 alone shows what the learning does.
  std::ostream standardOutput(speaks() ? aside.original()
                                       : aside.nowhereAtAll());
  shown = &standardOutput;
  ProgressLine line(gamesToReplay, speaks());
  progress = &line;

  // The learner reads the weight file when it is made. A save that fails
  // ends the learning: what the run learns after it could go nowhere.
  Evaluator::onFailedSave = [](const std::string& cause) {
    throw SaveStopped{cause};
  };
  Evaluator::onFileMessage = [this](const std::string& text) {
    fileMessage(text);
  };
  const auto start = std::chrono::steady_clock::now();
  try {
    // On ranks the start table is rank 0's to read: the others learn
    // every trained type afresh and never save.
    if (!speaks()) Evaluator::networkLoaded = true;
    Learner learner;
    startUnfinished = weightTable.fileRecord.startUnfinished;
    learner.figuresChanged = [&] { figuresChanged(learner.figures); };
    learner.setThreadCount(options.threads);
    if (session == nullptr)
      learnWith(learner);
    else
      learnOnRanks(learner);
  } catch (const SaveStopped& stopped) {
    saveError = stopped.cause;
  } catch (const RankFailure& failure) {
    rankFailure = failure.what();
  }
  Evaluator::onFailedSave = nullptr;
  Evaluator::onFileMessage = nullptr;
  seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  progress->clear();
  if (!saveError.empty() && speaks())
    std::cerr << "marrowdale: " << saveError << "; the learning stops here, "
              << "and " << options.out << " keeps the weights of the last "
              << "save\n";
  if (!rankFailure.empty() && speaks())
    std::cerr << "marrowdale: " << rankFailure << "; the learning stops here"
              << (figures.types[firstType].fitted
                      ? ", and " + options.out + " keeps the weights of the " +
                            "last save"
                      : std::string())
              << "\n";
  progress = nullptr;
  shown = nullptr;
}

void LearnRun::learnWith(Learner& learner) {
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
  figures = learner.figures;
  showTypeLine(lastType);
}

// On ranks a rank that runs out of memory, or fails in a step the ranks
// take together, stops every rank at the same step with the same cause; a
// failure anywhere else stops every rank at once.
void LearnRun::learnOnRanks(Learner& learner) {
  learner.setRankLink(&link);
  // Memory that runs out is a failure the ranks agree on where they can.
  std::new_handler handler = std::set_new_handler(nullptr);
  try {
    learnWith(learner);
  } catch (const RankFailure&) {
    std::set_new_handler(handler);
    throw;
  } catch (const SaveStopped&) {
    std::set_new_handler(handler);
    throw;
  } catch (const std::bad_alloc&) {
    std::cerr << "marrowdale: rank " << session->rank() << ": out of memory\n";
    session->abortAll(BadInputStatus);
  } catch (const std::exception& error) {
    std::cerr << "marrowdale: rank " << session->rank() << ": " << error.what()
              << '\n';
    session->abortAll(BadInputStatus);
  }
  std::set_new_handler(handler);
}

void LearnRun::fileMessage(const std::string& text) {
  // What the learner says of the weight file is shown as it comes.
  fileLines.push_back(text);
  if (options.json || shown == nullptr) return;
  progress->clear();
  *shown << text << '\n' << std::flush;
}

void LearnRun::figuresChanged(const LearningFigures& now) {
  if (progress == nullptr) return;  // the learning is over
  figures = now;
  if (figures.phase == LearnPhase::trees && !harvestShown) {
    harvestShown = true;
    if (!options.json) {
      progress->clear();
      *shown << "harvest: " << figures.gamesReplayed << " games replayed";
      if (options.holdOut > 0)
        *shown << ", " << heldOutGames.size() << " of the " << totalGames
               << " games held out of the fitting";
      *shown << '\n' << std::flush;
    }
  }
  // Without held-out games a type is done when the next one begins.
  if (options.holdOut == 0 && figures.phase == LearnPhase::fitting)
    showTypeLine(figures.type - 1);
  progress->update(figures);
}

void LearnRun::showTypeLine(int32_t type) {
  for (int32_t t = typeShown + 1; t <= type && t <= lastType; ++t) {
    typeShown = t;
    if (options.json) continue;
    progress->clear();
    *shown << typeLineText(t) << '\n' << std::flush;
  }
}

// The steps of a type's fitting: the validated and ridge fits count their
// own, the learner those of the exact fit.
int32_t stepsOf(const TypeFigures& read, const std::optional<TypeFit>& fit) {
  return fit && fit->steps >= 0 ? fit->steps : read.steps;
}

std::string LearnRun::typeLineText(int32_t type) const {
  const TypeFigures& read = figures.types[type];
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
  std::cout << "\nlearned " << options.out << " from " << totalGames
            << " games";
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
    const TypeFigures& read = figures.types[type];
    std::cout << padLeft(std::to_string(type), 5)
              << padLeft(std::to_string(read.samples), 9)
              << padLeft(std::to_string(read.nodes), 8)
              << padLeft(std::to_string(stepsOf(read, fits[type])), 7);
    if (!withHeldOut) {
      if (!read.hasErrors || !read.hasHitPercentage) {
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
    const TypeFigures& read = figures.types[type];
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
      {"games", totalGames},
      {"gamesReplayed", figures.gamesReplayed},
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
  document["messages"] = fileLines;
  document["startFileUnfinished"] = startUnfinished;
  document["saved"] = status() == 0;
  document["saveError"] = saveError.empty() ? Json() : Json(saveError);
  document["seconds"] = seconds;
  return document;
}

void LearnRun::report() const {
  // A failure on a rank has said what it had to say in its line.
  if (!rankFailure.empty()) return;
  if (options.json)
    printJson(summaryJson());
  else
    printSummary();
}

void learnFromFiles(const LearnOptions& options, int& status) {
  std::optional<MpiSession> session;
  if (options.mpi) {
    try {
      session.emplace();
    } catch (const std::runtime_error& error) {
      throw ToolError(std::string("--mpi: ") + error.what());
    }
  }
  LearnRun run(options, session ? &*session : nullptr);
  try {
    run.prepare();
    run.learn();
  } catch (const QuietStop& stop) {
    status = stop.status;
    return;
  } catch (const ToolError& error) {
    if (!session) throw;
    // Said before the ranks end together: a rank that ended first would
    // have mpirun end this one before its line is out.
    std::cerr << "marrowdale: " << error.what() << '\n';
    status = BadInputStatus;
    return;
  }
  if (session && !session->first()) {
    status = run.status();
    return;
  }
  run.report();
  std::cout.flush();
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
  command->add_flag("--mpi", options->mpi,
                    "under mpirun: share the games out among the ranks, "
                    "each holding the samples of its share; every rank "
                    "count gives the same weight file and summary");
  command->callback([options, holdOut, penalty, &status] {
    const FitMethod method = options->fit.method;
    if (method == FitMethod::validated && holdOut->count() == 0)
      throw ToolError(
          "--fit validated needs --hold-out N: the held-out "
          "games decide how far the fit goes");
    if (penalty->count() > 0 && method != FitMethod::ridge)
      throw ToolError("--penalty needs --fit ridge: no other fit takes one");
    if (options->mpi && holdOut->count() > 0)
      throw ToolError(
          "--mpi does not take --hold-out: the held-out measures are not "
          "shared out among ranks");
    if (options->fit.materialPrior && method == FitMethod::exact)
      throw ToolError(
          "--prior material needs --fit validated or --fit ridge: the "
          "exact fit has no penalty to pull with");
    learnFromFiles(*options, status);
  });
}
