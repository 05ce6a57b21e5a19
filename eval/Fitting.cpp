// Least-squares fitting of the current row's weights: conjugate gradients
// with a diagonal preconditioner and an exact line search on every step.
#include <cmath>
#include <iostream>

#include "eval/Evaluator.h"

// Runs an action on every node of the six trees of a row, kinds 0 to 5 and
// array order.
template <typename Action>
static void forEachNode(PatternTree* row, Action&& action) {
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    for (WeightNode& node : row[kind]) action(node);
  }
}

// The error report: mean squared and mean absolute error over n samples,
// ended by one line end (callers add any further one).
static void writeErrorLine(double squaredSum, double absoluteSum, size_t n) {
  const double count = static_cast<double>(n);
  std::cout << "f(w)=" << squaredSum / count
            << "  Mean error: " << absoluteSum / count << "\n";
}

// The mean over n samples, 0.0 for none.
static double meanOf(double sum, size_t n) {
  return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

// A weight update, kept in single precision as every stored weight is.
static void moveWeight(WeightNode& node, double step) {
  node.weight = static_cast<float>(static_cast<double>(node.weight) + step);
}

// The exact line search along p = M u, u being each node's gradient field:
// the step that minimises the sum of squared errors along p.
static double lineSearch(Evaluator& model, const SampleStore& store,
                         bool indexed) {
  double a = 0.0;
  double b = 0.0;
  auto add = [&](double target, double value, double slope) {
    const double error = target - value;
    a += slope * error;
    b += slope * slope;
  };
  if (indexed) {
    model.walks.valuesAndSlopes(model.currentRow);
    for (size_t s = 0; s < store.size(); ++s)
      add(model.walks.target(s), model.walks.values()[s],
          model.walks.slopes()[s]);
  } else {
    for (const Sample& sample : store) {
      double slope = 0.0;
      const double value = model.evaluateWithSlope(sample, slope);
      add(targetOf(sample), value, slope);
    }
  }
  return b != 0.0 ? a / b : 0.0;
}

// The errors of a pass, sample by sample; add returns the sample's
// gradient amount 2 e.
struct PassErrors {
  double squaredSum = 0.0;
  double absoluteSum = 0.0;

  double add(double target, double value) {
    const double error = target - value;
    squaredSum += error * error;
    absoluteSum += std::fabs(error);
    return 2.0 * error;
  }
};

bool Evaluator::prepareWalks(const SampleStore& store) {
  walksPrepared = buildWalks(store);
  return walksPrepared;
}

bool Evaluator::buildWalks(const SampleStore& store) {
  // Caches that a pass of the old walks filled are no longer known.
  if (sumCacheState == SumCacheState::AfterWalkPass)
    sumCacheState = SumCacheState::Unknown;
  return indexedPasses && walks.build(currentRow, store);
}

bool Evaluator::walksFor(const SampleStore& store) {
  return indexedPasses &&
         (walks.covers(currentRow, store) || buildWalks(store));
}

void Evaluator::setThreadCount(size_t count) {
  releaseWalks();
  walks.workers = nullptr;
  workerTeam.reset();
  if (count > 1) workerTeam = std::make_unique<WorkerPool>(count);
  walks.workers = workerTeam.get();
}

void Evaluator::releaseWalks() {
  if (sumCacheState == SumCacheState::AfterWalkPass)
    sumCacheState = SumCacheState::Unknown;
  walks.release();
}

void Evaluator::clearSumCachesAfterStep() {
  // Nothing since the last clearing filled them: passes replayed from the
  // walks read no cache entry and write none.
  if (sumCacheState != SumCacheState::Cleared) clearSumCaches();
}

bool Evaluator::cachedPass(const SampleStore& store) {
  // The walks first: making walks for another store leaves the caches that
  // the old walks' pass filled unknown.
  if (!walksFor(store) || sumCacheState == SumCacheState::Unknown) return false;
  walks.cachedValues(currentRow, sumCacheState == SumCacheState::Cleared
                                     ? WalkIndex::CacheStart::Cleared
                                     : WalkIndex::CacheStart::AfterPass);
  return true;
}

void Evaluator::resetWeights() {
  forEachNode(currentRow, [](WeightNode& node) { node.weight = 0.0f; });
}

double Evaluator::startFitting(const SampleStore& store) {
  std::cout << "Building preconditioner ...";

  // Scratch fields from zero.
  forEachNode(currentRow, [](WeightNode& node) {
    node.gradient = 0.0;
    node.preconditioner = 0.0;
    node.netCount = 0;
  });

  // Sums of x squared, the descent direction and the errors. The counts
  // and the gradient are fields of their own, so all counts can be taken
  // before all gradients without changing either's order.
  // A fitting run starts from walks made for it: the store may have
  // changed since earlier walks were made.
  PassErrors errors;
  const bool indexed = walksPrepared && walks.covers(currentRow, store)
                           ? true
                           : buildWalks(store);
  walksPrepared = false;
  if (indexed) {
    walks.countValues(currentRow);
    for (size_t s = 0; s < store.size(); ++s)
      walks.amounts()[s] = errors.add(walks.target(s), walks.values()[s]);
    walks.addGradients(currentRow);
  } else {
    for (const Sample& sample : store) {
      const double value = evaluateAndCount(sample);
      addGradient(sample, errors.add(targetOf(sample), value));
    }
  }

  // The preconditioner is the reciprocal; an untouched node keeps 0 and
  // therefore never moves.
  forEachNode(currentRow, [](WeightNode& node) {
    if (node.preconditioner != 0.0) {
      node.preconditioner = 1.0 / node.preconditioner;
    }
  });
  std::cout << " done.\n\n";
  if (!store.empty())
    writeErrorLine(errors.squaredSum, errors.absoluteSum, store.size());

  // First step: along the preconditioned descent direction.
  const double alpha = lineSearch(*this, store, indexed);
  previousNorm = 0.0;
  forEachNode(currentRow, [&](WeightNode& node) {
    const double p = node.gradient * node.preconditioner;
    moveWeight(node, alpha * p);
    previousNorm += p * node.gradient;
    node.direction = node.gradient;
    node.gradient = 0.0;
  });
  clearSumCachesAfterStep();
  return meanOf(errors.squaredSum, store.size());
}

double Evaluator::fitStep(const SampleStore& store, bool reportOnly) {
  // Errors of the current weights, and the new descent direction. The
  // cached values only read the weights and the gradient is a field of its
  // own, so all values can be found before all gradients are added.
  PassErrors errors;
  const bool indexed = cachedPass(store);
  if (indexed) {
    for (size_t s = 0; s < store.size(); ++s)
      walks.amounts()[s] = errors.add(walks.target(s), walks.values()[s]);
    if (!reportOnly) walks.addGradients(currentRow);
  } else {
    for (const Sample& sample : store) {
      const double amount = errors.add(targetOf(sample), evaluate(sample));
      if (!reportOnly) addGradient(sample, amount);
    }
  }
  if (reportOnly) {
    if (!store.empty()) {
      writeErrorLine(errors.squaredSum, errors.absoluteSum, store.size());
      std::cout << "\n";
    }
    clearSumCachesAfterStep();
    return 0.0;
  }
  std::cout << "." << std::flush;

  // Conjugate direction: u = g + beta * previous u.
  double norm = 0.0;
  forEachNode(currentRow, [&](WeightNode& node) {
    norm += node.preconditioner * node.gradient * node.gradient;
  });
  const double beta = previousNorm == 0.0 ? 0.0 : norm / previousNorm;
  previousNorm = norm;
  forEachNode(currentRow, [&](WeightNode& node) {
    node.gradient = beta * node.direction + node.gradient;
  });

  // Step along p = M u.
  const double alpha = lineSearch(*this, store, walksFor(store));
  forEachNode(currentRow, [&](WeightNode& node) {
    moveWeight(node, alpha * node.preconditioner * node.gradient);
    node.direction = node.gradient;
    node.gradient = 0.0;
  });
  clearSumCachesAfterStep();
  return meanOf(errors.squaredSum, store.size());
}
