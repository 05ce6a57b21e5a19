// The evaluation model: position types, configuration words, the current
// weight row with its sum caches, the objective and the weight fitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "board/Board.h"
#include "eval/Sample.h"
#include "eval/SumCache.h"
#include "eval/WalkIndex.h"
#include "eval/WeightTable.h"
#include "eval/WorkerPool.h"

// Whether a save writes a run's finished table, or one the run goes on
// fitting.
enum class NetworkSave { unfinished, finished };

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
  // never keeps an unfinished file over a finished run's.
  void saveNetwork(NetworkSave save = NetworkSave::finished);

  // --- Objective -------------------------------------------------------
  double evaluate(const Sample& sample);
  double evaluateWithSlope(const Sample& sample, double& slope);
  double evaluateAndCount(const Sample& sample);
  void addGradient(const Sample& sample, double amount);
  double hitPercentage(const SampleStore& store);

  // --- Fitting ---------------------------------------------------------
  void resetWeights();
  double startFitting(const SampleStore& store);
  double fitStep(const SampleStore& store, bool reportOnly);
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

  SumCache* ownCaches[PieceKindCount] = {};
  SumCache* opponentCaches[PieceKindCount] = {};
  PatternTree* currentRow = nullptr;  // the six trees of the current type
  double previousNorm = 1.0;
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
  bool buildWalks(const SampleStore& store);
  // The clearing that ends a fitting step, skipped when nothing has been
  // written since the last one.
  void clearSumCachesAfterStep();
  // The walks of the store: those made last when they cover it.
  bool walksFor(const SampleStore& store);
  // Runs the cached evaluation of the store from the walks when the cache
  // state allows it; false when the samples must be evaluated one by one.
  bool cachedPass(const SampleStore& store);

  bool walksPrepared = false;  // made for the next startFitting
  std::unique_ptr<WorkerPool> workerTeam;
};
