// The evaluation model: position types, configuration words, the current
// weight row with its sum caches, the objective and the weight fitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/Board.h"
#include "eval/RankLink.h"
#include "eval/Sample.h"
#include "eval/SumCache.h"
#include "eval/WalkIndex.h"
#include "eval/WeightTable.h"
#include "eval/WorkerPool.h"

// Whether a save writes a run's finished table, or one the run goes on
// fitting.
enum class NetworkSave { unfinished, finished };

// How a run of preconditioned conjugate-gradient steps over the current
// row goes: the exact fit and the ridge fit are the same run with other
// plans. Every step is a pass over the samples (the error of the current
// weights and the descent direction, through the sum caches but where the
// first pass says otherwise), then a step along the combined direction
// with an exact line search.
struct FitPlan {
  // lambda: the run minimises the squared errors plus lambda times the
  // squared weights; 0 for plain least squares.
  double penalty = 0.0;
  // What the penalty pulls the weights towards, one value per node of the
  // row (kinds 0 to 5, array order): lambda times the squared distances
  // of the weights from these values. None: from zero.
  std::span<const double> reference;
  // A node's weight as the penalty measures it.
  double penalised(float weight, size_t node) const {
    return reference.empty() ? static_cast<double>(weight)
                             : static_cast<double>(weight) - reference[node];
  }
  // The run goes on while the error per sample, measured before each
  // step, improves on the one before by more than this.
  double minimumImprovement = 0.1;
  enum class Stop {
    afterTheStep,   // the step whose pass shows too small an improvement
                    // is taken too (the exact fit)
    beforeTheStep,  // it is not taken
  };
  Stop stop = Stop::afterTheStep;
  enum class FirstValues {
    countedExactly,  // the first pass takes the exact values, counts every
                     // node's squared net counts and makes the diagonal
                     // preconditioner of them, with its report lines
    cached,          // the caller sets the preconditioner beforehand
  };
  FirstValues firstValues = FirstValues::countedExactly;
  enum class FirstStep {
    descent,    // along the preconditioned descent direction alone
    conjugate,  // a step like every other, from no earlier direction
  };
  FirstStep firstStep = FirstStep::descent;
};

// The exact fit: startFitting's step, then fitStep's until the error
// improves by no more than 0.1; the step that shows it is taken too.
inline constexpr FitPlan exactFit{};

class Evaluator : public Board {
 public:
  // Allocates the twelve caches; the first construction in the process
  // reads network.dat into the weight table.
  Evaluator();
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // --- Position types --------------------------------------------------
  // requestedType -1 classifies the board; any other value is taken as
  // the type. Selects the type's weight row and sets the pawn-ending flag.
  int32_t classifyPosition(int32_t requestedType, bool clearCaches);

  // --- Configuration words ---------------------------------------------
  // Computes the word of every piece in both lists afresh.
  void computeConfigurationWords();

  // --- Weight row and its trees ----------------------------------------
  void clearSumCaches();

  // --- network.dat -----------------------------------------------------
  // Reads network.dat into the weight table and says at start what it
  // found: a refused file and why, or a file that an interrupted run left
  // and where the last finished run's weights are.
  void loadNetwork();
  // Writes the whole table to network.dat in one step. A save of a run's
  // unfinished table marks the file as one (network.dat.journal) until the
  // run's last save, the finished one, so that a restart after a kill
  // never keeps an unfinished file over a finished run's. False when the
  // table is not in place on the device; onFailedSave is then called.
  bool saveNetwork(NetworkSave save = NetworkSave::finished);
  // Why no save of network.dat could start now, or empty when one can:
  // something that no save replaces under its name (a device, a FIFO, a
  // socket, a symbolic link, a folder), a journal that stops every save,
  // or a folder that does not take the lock or a temporary file. Leaves
  // nothing behind; a run checks it before it learns.
  static std::string saveObstacle();
  // Called with the cause (a file's name and the system's reason) after
  // a save that failed has written its lines, once its turn is over. Not
  // set, the run goes on and the next save tries again; the programs end
  // the run instead.
  static std::function<void(const std::string& cause)> onFailedSave;
  // Called with every line written about the weight file (at start and by
  // the saves), without its line end, once it is written. Not set in the
  // utility's learning.
  static std::function<void(const std::string& line)> onFileMessage;

  // --- Objective -------------------------------------------------------
  double evaluate(const Sample& sample);
  double evaluateWithSlope(const Sample& sample, double& slope);
  double evaluateAndCount(const Sample& sample);
  void addGradient(const Sample& sample, double amount);
  double hitPercentage(const SampleStore& store);

  // --- Fitting ---------------------------------------------------------
  // The figures of the report line written last ("f(w)=", "Mean error: "),
  // as computed, not as written.
  struct ErrorReport {
    double meanSquared = 0.0;
    double meanAbsolute = 0.0;
  };
  std::optional<ErrorReport> lastReport;
  void resetWeights();
  // The exact fit's first step: the preconditioner, the errors of the
  // current weights (returned, per sample) and a step along the descent
  // direction.
  double startFitting(const SampleStore& store);
  // One step of the exact fit, or with reportOnly the report line of the
  // current weights alone; returns the error before the step.
  double fitStep(const SampleStore& store, bool reportOnly);
  // Steps over the store by `plan` until its stop rule holds; afterStep
  // runs after each step with its number (from 1), and false from it ends
  // the run there. Returns the steps taken.
  int32_t fit(const SampleStore& store, const FitPlan& plan,
              const std::function<bool(int32_t)>& afterStep);
  // The walks of the store over the current row, made once before its
  // fitting so that no step allocates or walks a tree. startFitting makes
  // them afresh unless they were prepared after the last fitting began;
  // the steps and reports that follow reuse them, so the store must not
  // change until the next startFitting. False when the store is too large
  // to be indexed (the passes then walk the trees).
  bool prepareWalks(const SampleStore& store);
  void releaseWalks();

  // --- Threads ---------------------------------------------------------
  // The threads the fitting's passes run on, the calling one included
  // (1 at construction). Every count gives the same bits. Releases the
  // walks; set it before a fitting, not during one.
  void setThreadCount(size_t count);
  size_t threadCount() const { return workerTeam ? workerTeam->size() : 1; }
  // The team of threadCount() workers, or none for one thread.
  WorkerPool* workers() const { return workerTeam.get(); }

  // --- Ranks -----------------------------------------------------------
  // The other ranks of a learning shared out among processes (none on
  // one process): the stores fitted are this rank's shares, and every sum
  // over the samples goes on from the ranks before (RankLink.h). Every
  // pass is then replayed from the walks. Releases the walks.
  void setRankLink(const RankLink* link);
  const RankLink* ranks = nullptr;
  // Throws std::logic_error on ranks: a pass that evaluates the samples
  // one by one cannot go on from the ranks before.
  void needsNoRanks() const;

  SumCache* ownCaches[PieceKindCount] = {};
  SumCache* opponentCaches[PieceKindCount] = {};
  PatternTree* currentRow = nullptr;  // the six trees of the current type
  double previousNorm = 1.0;
  // The mirror image of every node of the current row, kinds 0 to 5 and
  // array order: the node of its pattern mirrored, made again when the
  // row's patterns change. Throws std::logic_error when a tree lacks one.
  const std::vector<uint32_t>& nodeImages();
  // For a store with mirror images: sets every node's field to its own
  // value plus its mirror image's (Fitting.cpp says why).
  void tieMirrorImages(double WeightNode::*field);
  WalkIndex walks;
  // False runs every pass by walking the trees sample by sample: the form
  // the indexed passes reproduce bit for bit.
  bool indexedPasses = true;

  // What the caches hold, as far as the indexed passes need to know: a
  // pass replayed from the walks starts from cleared caches or from those
  // a whole pass of the same walks left; anything else is walked. Entries
  // are written by the evaluator's own lookups only; caches written from
  // outside must be cleared before a fitting pass.
  enum class SumCacheState { Cleared, AfterWalkPass, Unknown };
  SumCacheState sumCacheState = SumCacheState::Cleared;

  static bool networkLoaded;
  // The weight file loadNetwork reads and saveNetwork replaces, in the
  // working directory: network.dat unless a caller names another before
  // the first construction. The files a save keeps beside it are named
  // after it.
  static std::string networkName;

 private:
  // A step's pass: the error of the current weights per sample, penalty
  // included, and the descent direction in the gradient fields.
  double measureStep(const SampleStore& store, const FitPlan& plan, bool first);
  // The step after the pass: along the combined direction u = g + beta *
  // the previous u, preconditioned, by the exact line search.
  void takeStep(const SampleStore& store, const FitPlan& plan, bool first);
  bool buildWalks(const SampleStore& store);
  // The clearing that ends a fitting step, skipped when nothing has been
  // written since the last one.
  void clearSumCachesAfterStep();
  // The walks of the store: those made last when they cover it.
  bool walksFor(const SampleStore& store);
  // Runs the cached evaluation of the store from the walks when the cache
  // state allows it; false when the samples must be evaluated one by one.
  bool cachedPass(const SampleStore& store);

  std::vector<uint32_t> images;
  const PatternTree* imagesRow = nullptr;
  uint64_t imagesShape = 0;

  bool walksPrepared = false;  // made for the next startFitting
  std::unique_ptr<WorkerPool> workerTeam;
};
