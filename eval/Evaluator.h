// The evaluation model: position types, configuration words, the current
// weight row with its sum caches, the objective and the weight fitting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/Board.h"
#include "eval/SumCache.h"
#include "eval/WeightTable.h"
#include "eval/Sample.h"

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
  void clearTree(int32_t kind);
  size_t appendNode(int32_t kind);
  WeightNode& nodeAt(int32_t kind, size_t index);

  // --- network.dat -----------------------------------------------------
  void loadNetwork();
  void saveNetwork();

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

  SumCache* ownCaches[PieceKindCount] = {};
  SumCache* opponentCaches[PieceKindCount] = {};
  PatternTree* currentRow = nullptr;  // the six trees of the current type
  double previousNorm = 1.0;

  static bool networkLoaded;
};
