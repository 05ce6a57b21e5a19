// Learning with held-out games: the split of the games, the errors on the
// held-out samples and the validated fit.
#include "learn/Validation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "eval/TreeWalk.h"
#include "eval/WalkIndex.h"
#include "learn/Learner.h"
#include "learn/MaterialTable.h"
#include "learn/RidgeFit.h"
#include "pgn/GameStore.h"

// --- Held-out games ----------------------------------------------------------

void takeHeldOutGames(GameStore& games, int32_t every, GameStore& heldOut) {
  GameStore kept;
  const size_t count = games.games.size();
  for (size_t i = 0; i < count; ++i) {
    GameStore& to = (i + 1) % static_cast<size_t>(every) == 0 ? heldOut : kept;
    to.games.push_back(std::move(games.games[i]));
    if (i < games.gameOffsets.size())
      to.gameOffsets.push_back(games.gameOffsets[i]);
  }
  games.games = std::move(kept.games);
  games.gameOffsets = std::move(kept.gameOffsets);
}

// --- Errors ------------------------------------------------------------------

void StoreErrors::add(double target, double value) {
  const double error = target - value;
  ++samples;
  squaredSum += error * error;
  absoluteSum += std::fabs(error);
  if (std::fabs(error) < 1.0) ++hits;
}

void StoreErrors::add(const StoreErrors& other) {
  samples += other.samples;
  squaredSum += other.squaredSum;
  absoluteSum += other.absoluteSum;
  hits += other.hits;
}

double StoreErrors::meanSquared() const {
  return samples == 0 ? 0.0 : squaredSum / static_cast<double>(samples);
}

double StoreErrors::meanAbsolute() const {
  return samples == 0 ? 0.0 : absoluteSum / static_cast<double>(samples);
}

double StoreErrors::hitPercentage() const {
  if (samples == 0) return 100.0;
  return static_cast<double>(100 * hits) / static_cast<double>(samples);
}

// The errors of a store's positions from those of its samples: a mirror
// image has the error of its sample (the weights of the patterns and
// their images being tied).
static StoreErrors ofPositions(const SampleStore& store, StoreErrors errors) {
  if (store.withMirrorImages) errors.add(StoreErrors(errors));
  return errors;
}

StoreErrors rowErrors(const SampleStore& store, const PatternTree* row) {
  StoreErrors errors;
  for (const Sample& sample : store) {
    double value = 0.0;
    for (const PieceFeature feature : sample.ownFeatures())
      value += treeSum(row[feature.kind], feature.configuration);
    for (const PieceFeature feature : sample.opponentFeatures())
      value -= treeSum(row[feature.kind], feature.configuration);
    errors.add(targetOf(sample), value);
  }
  return ofPositions(store, errors);
}

StoreErrors emptyTableErrors(const SampleStore& store) {
  StoreErrors errors;
  for (const Sample& sample : store) errors.add(targetOf(sample), 0.0);
  return errors;
}

bool TypeFit::betterThanEmptyTable() const {
  return heldOut.samples > 0 &&
         heldOut.meanSquared() < emptyHeldOut.meanSquared();
}

// The errors of the row's current weights over a store, exact (uncached)
// and read from the store's walks when they cover it: the same values as
// rowErrors up to the order of the additions.
static StoreErrors currentErrors(WalkIndex& walks, const PatternTree* row,
                                 const SampleStore& store) {
  if (!walks.covers(row, store)) {
    if (sharedOut(walks.ranks))
      throw std::logic_error("the errors on ranks come from the walk index");
    return rowErrors(store, row);
  }
  walks.valuesAndSlopes(row);
  StoreErrors errors;
  double sums[2] = {0.0, 0.0};  // the sums of errors.add, handed on
  takeSums(walks.ranks, sums, storeErrorsTag);
  errors.squaredSum = sums[0];
  errors.absoluteSum = sums[1];
  for (size_t s = 0; s < store.size(); ++s)
    errors.add(walks.target(s), walks.values()[s]);
  sums[0] = errors.squaredSum;
  sums[1] = errors.absoluteSum;
  handOnSums(walks.ranks, sums, storeErrorsTag);
  errors.squaredSum = sums[0];
  errors.absoluteSum = sums[1];
  int64_t counts[2] = {static_cast<int64_t>(errors.samples),
                       static_cast<int64_t>(errors.hits)};
  if (walks.ranks != nullptr) walks.ranks->addUp(counts);
  errors.samples = static_cast<size_t>(counts[0]);
  errors.hits = static_cast<size_t>(counts[1]);
  return ofPositions(store, errors);
}

// --- The held-out measure ---------------------------------------------------

HeldOutMeasure::HeldOutMeasure(Evaluator& model, const SampleStore& store)
    : model(model),
      row(model.currentRow),
      store(store),
      indexed(model.indexedPasses && walks.build(row, store)) {}

double HeldOutMeasure::squaredSum() {
  double sum = 0.0;
  auto add = [&](double target, double value) {
    const double error = target - value;
    sum += error * error;
  };
  if (indexed) {
    walks.cachedValues(row, WalkIndex::CacheStart::Cleared);
    for (size_t s = 0; s < store.size(); ++s)
      add(walks.target(s), walks.values()[s]);
    return sum;
  }
  if (model.sumCacheState != Evaluator::SumCacheState::Cleared)
    model.clearSumCaches();
  for (const Sample& sample : store)
    add(targetOf(sample), model.evaluate(sample));
  model.clearSumCaches();
  return sum;
}

StoreErrors HeldOutMeasure::errors() {
  return currentErrors(walks, row, store);
}

// --- Candidates and their held-out errors ----------------------------------

namespace {

// The weights of a row at one step, kinds 0 to 5 and array order.
class RowWeights {
 public:
  void take(const PatternTree* row) {
    weights.clear();
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      for (const WeightNode& node : row[kind]) weights.push_back(node.weight);
  }
  void restore(PatternTree* row) const {
    size_t i = 0;
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      for (WeightNode& node : row[kind]) node.weight = weights[i++];
  }

 private:
  std::vector<float> weights;
};

// The step whose weights have the lowest held-out error so far.
struct BestStep {
  int32_t step = 0;  // in the run of its penalty; 0: the zero weights
  double penalty = 0.0;
  double squaredSum = 0.0;
  RowWeights weights;
};

}  // namespace

// --- The validated fit -------------------------------------------------------

// The penalties the validated fit tries after the exact fit, as multiples
// of the mean squared net count of the row's nodes, largest first: half a
// decade apart, from 10 down to 0.01. A penalty of the mean count weighs a
// weight as much as the samples of a typical node weigh it, so one list
// suits types of every size; on the shared games the best lie between 0.1
// and 1, with fewer games they move up.
constexpr double penaltyScales[] = {10.0, 3.16, 1.0, 0.316, 0.1, 0.0316, 0.01};
// A penalised run ends once this many steps in a row have not lowered the
// lowest held-out error it has seen (that of the best step so far at its
// start).
constexpr int32_t patience = 10;

// The start of the ridge fits: zero weights, or with the material prior
// the type's material table, which the penalty then pulls towards.
static void startRidgeFits(Learner& learner, RidgeFit& ridge, bool prior,
                           TypeFit& fit) {
  Evaluator& model = learner.model;
  model.resetWeights();
  // Weights set here, not by a step: no cache may hold sums of others.
  if (model.sumCacheState != Evaluator::SumCacheState::Cleared)
    model.clearSumCaches();
  fit.materialPrior = prior;
  if (!prior) return;
  fit.pawnUnit = pawnUnit(*learner.currentStore, model.ranks);
  ridge.reference = materialTable(model.currentRow, fit.pawnUnit);
  size_t i = 0;
  for (int32_t kind = 0; kind < PieceKindCount; ++kind)
    for (WeightNode& node : model.currentRow[kind])
      node.weight = static_cast<float>(ridge.reference[i++]);
}

// The validated fit, measuring the held-out samples with `measure`: first
// the exact fit, then the penalised fits of the list in turn, the first
// from zero weights (or the material table) and each other from the
// weights the one before ended with, until one does not improve on the
// best so far (smaller penalties fit the fitted games closer still, and
// the held-out ones no better). The weights of the best step of all are
// kept.
static void fitValidated(Learner& learner, HeldOutMeasure& measure,
                         bool materialPrior, TypeFit& fit) {
  Evaluator& model = learner.model;
  const SampleStore& store = *learner.currentStore;
  PatternTree* row = model.currentRow;

  // The zero weights are the first candidate: the empty table's error.
  model.resetWeights();
  BestStep best;
  best.squaredSum = measure.squaredSum();
  best.weights.take(row);
  const double emptyError = best.squaredSum;
  int32_t steps = 0;
  // Judges the weights after a step of a run with `penalty` (0 for the
  // exact fit); true while the run has lowered the lowest held-out error
  // it has seen, `runBest`, within the last `patience` steps.
  double runBest = emptyError;
  int32_t sinceBetter = 0;
  // Keeps the current weights when they predict the held-out samples
  // better than every candidate before; their squared error.
  auto consider = [&](double penalty, int32_t step) {
    const double squaredSum = measure.squaredSum();
    if (squaredSum < best.squaredSum) {
      best.squaredSum = squaredSum;
      best.step = step;
      best.penalty = penalty;
      best.weights.take(row);
    }
    return squaredSum;
  };
  auto judge = [&](double penalty, int32_t step) {
    ++steps;
    const double squaredSum = consider(penalty, step);
    if (squaredSum < runBest) {
      runBest = squaredSum;
      sinceBetter = 0;
    } else {
      ++sinceBetter;
    }
    return sinceBetter < patience;
  };

  // The exact fit, step for step and to its end: its weights at every
  // step, its last included, are candidates.
  learner.runExactFit([&](int32_t step) { judge(0.0, step); });

  // The penalised fits, from their start; the list ends at the first
  // penalty whose run does not improve on those before it.
  model.resetWeights();
  RidgeFit ridge(model, store);
  startRidgeFits(learner, ridge, materialPrior, fit);
  double pathBest = emptyError;
  if (materialPrior)
    pathBest = consider(penaltyScales[0] * ridge.meanCount(), 0);
  for (const double scale : penaltyScales) {
    const double penalty = scale * ridge.meanCount();
    runBest = pathBest;
    sinceBetter = 0;
    ridge.run(penalty, [&](int32_t at) {
      std::cout << "." << std::flush;
      learner.stepTaken();
      return judge(penalty, at);
    });
    if (!(runBest < pathBest)) break;
    pathBest = runBest;
  }
  // Every step and every measure leaves the sum caches cleared, so the
  // weights kept may take the place of the last ones.
  best.weights.restore(row);
  fit.steps = steps;
  fit.keptStep = best.step;
  fit.penalty = best.penalty;
  learner.finishFittedType();
}

void fitCurrentTypeValidated(Learner& learner, const SampleStore& heldOut,
                             TypeFit& fit, bool materialPrior) {
  // Without held-out samples nothing tells one weight from another.
  if (heldOut.empty()) return learner.fitCurrentType();
  HeldOutMeasure measure(learner.model, heldOut);
  fitValidated(learner, measure, materialPrior, fit);
}

void fitCurrentTypeRidge(Learner& learner, const FitSettings& settings,
                         TypeFit& fit) {
  Evaluator& model = learner.model;
  const SampleStore& store = *learner.currentStore;
  model.resetWeights();
  model.prepareWalks(store);
  RidgeFit ridge(model, store);
  startRidgeFits(learner, ridge, settings.materialPrior, fit);
  const double penalty = settings.penaltyScale * ridge.meanCount();
  std::cout << "Weight fitting ";
  const int32_t steps = ridge.run(penalty, [&](int32_t) {
    std::cout << "." << std::flush;
    learner.stepTaken();
    return true;
  });
  fit.steps = steps;
  fit.keptStep = steps;
  fit.penalty = penalty;
  learner.finishFittedType();
}

// --- The schedule ------------------------------------------------------------

void fitWeightsWithHeldOut(
    Learner& learner, const SampleStore heldOut[], const FitSettings& settings,
    const std::function<void(const TypeFit&)>& typeFitted) {
  Evaluator& model = learner.model;
  std::optional<HeldOutMeasure> measure;
  TypeFit fit;
  learner.fitWeights(
      [&](int32_t type) {
        // The held-out samples' walks over the type's trees, which the fit
        // changes the weights of, never the shape.
        measure.emplace(model, heldOut[type]);
        fit = TypeFit();
        fit.type = type;
        if (settings.method == FitMethod::ridge)
          fitCurrentTypeRidge(learner, settings, fit);
        else if (settings.method == FitMethod::validated &&
                 !heldOut[type].empty())
          fitValidated(learner, *measure, settings.materialPrior, fit);
        else
          learner.fitCurrentType();
      },
      [&](int32_t type) {
        // The errors of the weights kept, measured before the fitted
        // samples' walks go.
        fit.training =
            currentErrors(model.walks, model.currentRow, *learner.currentStore);
        fit.heldOut = measure->errors();
        fit.emptyHeldOut = emptyTableErrors(heldOut[type]);
        measure.reset();
        typeFitted(fit);
      });
}
