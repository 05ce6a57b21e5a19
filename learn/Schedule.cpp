// The training schedule: the pattern trees of every trained type, then
// the fitting of each, with their reports.
#include <algorithm>
#include <iostream>
#include <vector>

#include "learn/Learner.h"

// Patterns hold at most three bits.
constexpr int32_t patternDepth = 2;

void Learner::fitCurrentType() {
  model.resetWeights();
  runExactFit();
  finishFittedType();
}

void Learner::runExactFit(const std::function<void(int32_t)>& afterStep) {
  model.prepareWalks(*currentStore);
  // The step that shows too small an improvement has been applied too.
  model.fit(*currentStore, exactFit, [&](int32_t step) {
    if (step == 1)
      std::cout << "Weight fitting ";
    else
      std::cout << "." << std::flush;
    if (afterStep) afterStep(step);
    return true;
  });
}

void Learner::finishFittedType() {
  std::cout << " done.\n";
  saveFittedType();
  std::cout << "\n";
  const double hits = model.hitPercentage(*currentStore);
  std::cout << "Hit percentage: " << static_cast<float>(hits) << "%\n\n";
}

void Learner::saveFittedType() {
  const bool lastType = currentStore == &sampleStores[lastTrainedType];
  model.saveNetwork(lastType ? NetworkSave::finished : NetworkSave::unfinished);
}

void Learner::buildAllPatternTrees() {
  WorkerPool* workers = model.workers();
  if (workers != nullptr) {
    buildAllPatternTreesTogether(*workers);
    return;
  }
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    std::cout << "Number of positions of type " << type << ": "
              << sampleStores[type].size() << "\n";
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    buildPatternTrees(patternDepth);
  }
}

// The 48 trees of the trained types grow side by side, the workers taking
// them one after the other, those of the types with the most samples
// first; every tree grows from its own type's store alone, just as it
// would on one thread. The reports then follow in type and kind order,
// and the schedule's state is what the one-thread schedule leaves.
void Learner::buildAllPatternTreesTogether(WorkerPool& workers) {
  constexpr int32_t typeCount = lastTrainedType - firstTrainedType + 1;
  struct Tree {
    int32_t type;
    int32_t kind;
  };
  std::vector<Tree> trees;
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      trees.push_back({type, kind});
  std::stable_sort(trees.begin(), trees.end(), [&](Tree a, Tree b) {
    return sampleStores[a.type].size() > sampleStores[b.type].size();
  });
  int32_t totals[typeCount][PieceKindCount] = {};
  workers.forEachPart(trees.size(), [&](size_t, size_t i) {
    const Tree tree = trees[i];
    totals[tree.type - firstTrainedType][tree.kind] = growPatternTree(
        weightTable.trees[tree.type][tree.kind], &sampleStores[tree.type],
        tree.kind, patternDepth, treeRules());
  });
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    std::cout << "Number of positions of type " << type << ": "
              << sampleStores[type].size() << "\n";
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      std::cout << "Configuration count for piece " << kind << ": "
                << totals[type - firstTrainedType][kind] << "\n";
    std::cout << "\n";
  }
}

void Learner::fitWeights() {
  fitWeights([&](int32_t) { fitCurrentType(); }, [](int32_t) {});
}

void Learner::fitWeights(const std::function<void(int32_t)>& fitType,
                         const std::function<void(int32_t)>& fitted) {
  if (releaseFittedSamples)
    for (int32_t type = 0; type < firstTrainedType; ++type)
      sampleStores[type].release();
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    std::cout << "Fitting weights of positiontype " << type << ".\n";
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    fitType(type);
    model.fitStep(*currentStore, true);
    fitted(type);
    model.releaseWalks();
    if (releaseFittedSamples) sampleStores[type].release();
  }
}
