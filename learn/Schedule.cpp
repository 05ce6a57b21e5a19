// The training schedule: the pattern trees of every trained type, then
// the fitting of each, with their reports.
#include <iostream>

#include "learn/Learner.h"

// Patterns hold at most three bits.
constexpr int32_t patternDepth = 2;

void Learner::fitCurrentType() {
  model.resetWeights();
  model.prepareWalks(*currentStore);
  double error = model.startFitting(*currentStore);

  // The step that shows too small an improvement has been applied too.
  std::cout << "Weight fitting ";
  double previousError = 0.0;
  do {
    previousError = error;
    error = model.fitStep(*currentStore, false);
  } while (previousError - error > minimumImprovement);
  std::cout << " done.\n";

  model.saveNetwork();
  std::cout << "\n";
  const double hits = model.hitPercentage(*currentStore);
  std::cout << "Hit percentage: " << static_cast<float>(hits) << "%\n\n";
}

void Learner::buildAllPatternTrees() {
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    std::cout << "Number of positions of type " << type << ": "
              << sampleStores[type].size() << "\n";
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    buildPatternTrees(patternDepth);
  }
}

void Learner::fitWeights() {
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    std::cout << "Fitting weights of positiontype " << type << ".\n";
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    fitCurrentType();
    model.fitStep(*currentStore, true);
    model.releaseWalks();
  }
}
