// The training schedule: the pattern trees of every trained type, then
// the fitting of each, with their reports.
#include <algorithm>
#include <iostream>
#include <new>
#include <vector>

#include "learn/Learner.h"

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
    stepTaken();
    if (afterStep) afterStep(step);
    return true;
  });
}

void Learner::stepTaken() {
  if (figures.type < 0) return;
  ++figures.types[figures.type].steps;
  tellFigures();
}

void Learner::finishFittedType() {
  std::cout << " done.\n";
  saveFittedType();
  std::cout << "\n";
  const double hits = model.hitPercentage(*currentStore);
  std::cout << "Hit percentage: " << static_cast<float>(hits) << "%\n\n";
  if (figures.type >= 0) {
    TypeFigures& type = figures.types[figures.type];
    type.hasHitPercentage = true;
    type.hitPercentage = hits;
  }
}

void Learner::saveFittedType() {
  const bool lastType = currentStore == &sampleStores[lastTrainedType];
  const NetworkSave save =
      lastType ? NetworkSave::finished : NetworkSave::unfinished;
  if (!onRanks()) {
    model.saveNetwork(save);
    return;
  }
  // One rank saves; every rank learns whether it could, and a failed save
  // is then a failed save on every rank.
  std::string cause;
  int64_t failed = 0;
  if (model.ranks->first()) {
    std::function<void(const std::string&)> hook =
        std::move(Evaluator::onFailedSave);
    Evaluator::onFailedSave = [&](const std::string& why) { cause = why; };
    try {
      failed = model.saveNetwork(save) ? 0 : 1;
    } catch (const std::bad_alloc&) {
      failed = 1;
      cause = "out of memory for the table to save";
    }
    Evaluator::onFailedSave = std::move(hook);
  }
  if (countOverRanks(model.ranks, failed) > 0 && Evaluator::onFailedSave)
    Evaluator::onFailedSave(model.ranks->first()
                                ? cause
                                : std::string("the save on rank 0 failed"));
}

void Learner::buildAllPatternTrees() {
  if (onRanks()) {
    buildSharedPatternTrees();
    return;
  }
  WorkerPool* workers = model.workers();
  if (workers != nullptr) {
    buildAllPatternTreesTogether(*workers);
    return;
  }
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    countType(type);
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    buildPatternTrees(patternDepth);
  }
}

void Learner::countType(int32_t type) {
  const size_t samples = sampleStores[type].positionCount();
  std::cout << "Number of positions of type " << type << ": " << samples
            << "\n";
  figures.phase = LearnPhase::trees;
  figures.type = type;
  figures.types[type].samples = samples;
  figures.types[type].nodes = 0;
  tellFigures();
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
  int32_t totals[typeCount * PieceKindCount] = {};
  workers.forEachPart(trees.size(), [&](size_t, size_t i) {
    const Tree tree = trees[i];
    totals[(tree.type - firstTrainedType) * PieceKindCount + tree.kind] =
        growPatternTree(weightTable.trees[tree.type][tree.kind],
                        &sampleStores[tree.type], tree.kind, patternDepth,
                        treeRules());
  });
  reportGrownTrees(totals);
}

void Learner::reportGrownTrees(std::span<const int32_t> totals) {
  for (int32_t type = firstTrainedType; type <= lastTrainedType; ++type) {
    countType(type);
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      treeGrown(
          kind,
          totals[size_t((type - firstTrainedType) * PieceKindCount + kind)]);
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
    figures.phase = LearnPhase::fitting;
    figures.type = type;
    tellFigures();
    currentStore = &sampleStores[type];
    model.classifyPosition(type, true);
    fitType(type);
    model.lastReport.reset();
    model.fitStep(*currentStore, true);
    TypeFigures& figured = figures.types[type];
    figured.fitted = true;
    if (model.lastReport) {
      figured.hasErrors = true;
      figured.meanSquared = model.lastReport->meanSquared;
      figured.meanAbsolute = model.lastReport->meanAbsolute;
    }
    tellFigures();
    fitted(type);
    model.releaseWalks();
    if (releaseFittedSamples) sampleStores[type].release();
  }
}
