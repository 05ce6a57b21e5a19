// Least-squares fitting of the current row's weights: conjugate gradients
// with a diagonal preconditioner and an exact line search on every step.
#include <cmath>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "engine/ModelDefinitions.h"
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
// ended by one line end (callers add any further one), and kept as the
// model's last report.
static void writeErrorLine(Evaluator& model, double squaredSum,
                           double absoluteSum, size_t n) {
  const double count = static_cast<double>(n);
  const Evaluator::ErrorReport report{squaredSum / count, absoluteSum / count};
  std::cout << "f(w)=" << report.meanSquared
            << "  Mean error: " << report.meanAbsolute << "\n";
  model.lastReport = report;
}

// A weight update, kept in single precision as every stored weight is.
static void moveWeight(WeightNode& node, double step) {
  node.weight = static_cast<float>(static_cast<double>(node.weight) + step);
}

// --- Mirror images ----------------------------------------------------------
//
// Why a store with mirror images needs no second copy of its samples. The
// trees hold a pattern exactly when they hold its mirror image, and a
// node applies to a mirrored word exactly when its image applies to the
// word (mirroring exchanges two bits, so it keeps a pattern inside a word
// or outside it). So a node's net count in a position's mirror image is
// its image's net count in the position itself, and with the weights of
// every node and its image equal, an image has its position's value and
// error. Fitting the positions and their images is then fitting the
// samples alone with the weights of a node and its image tied: each
// node's gradient and squared count over both are its own sum over the
// samples plus its image's (twice its own for a node that is its own
// image), and every sum of the errors and of the line search over both is
// twice the samples' sum, which leaves their means and the step unchanged
// but weighs them against a penalty as the positions and images would. A
// node and its image get the same sums, added in either order, so the
// weights, started tied (zero, or the material table), stay tied to the
// bit. The step is the one the positions and their images give in exact
// arithmetic; its sums are added in another order, so its last bits may
// differ from those of a run over a store that held every image.

// How many positions each sample of the store stands for.
static double positionsPerSample(const SampleStore& store) {
  return store.withMirrorImages ? 2.0 : 1.0;
}

const std::vector<uint32_t>& Evaluator::nodeImages() {
  uint64_t shape = 1469598103934665603ull;
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    shape = (shape ^ currentRow[kind].size()) * 1099511628211ull;
    for (const WeightNode& node : currentRow[kind])
      shape = (shape ^ node.pattern) * 1099511628211ull;
  }
  if (imagesRow == currentRow && imagesShape == shape && !images.empty())
    return images;
  images.clear();
  size_t base = 0;
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    const PatternTree& tree = currentRow[kind];
    std::unordered_map<uint32_t, uint32_t> byPattern;
    for (size_t i = 0; i < tree.size(); ++i)
      byPattern.emplace(tree[i].pattern, static_cast<uint32_t>(base + i));
    for (const WeightNode& node : tree) {
      const auto image =
          byPattern.find(marrowdale::model::mirroredWord(kind, node.pattern));
      if (image == byPattern.end())
        throw std::logic_error(
            "a store with mirror images is fitted over trees that do not "
            "hold every pattern's mirror image");
      images.push_back(image->second);
    }
    base += tree.size();
  }
  imagesRow = currentRow;
  imagesShape = shape;
  return images;
}

void Evaluator::tieMirrorImages(double WeightNode::*field) {
  const std::vector<uint32_t>& image = nodeImages();
  std::vector<double> own;
  own.reserve(image.size());
  forEachNode(currentRow,
              [&](WeightNode& node) { own.push_back(node.*field); });
  size_t i = 0;
  forEachNode(currentRow, [&](WeightNode& node) {
    node.*field = own[i] + own[image[i]];
    ++i;
  });
}

// The exact line search along p = M u, u being each node's gradient field:
// the sums over the positions of slope * e and of slope squared, whose
// ratio is the step that minimises the sum of squared errors along p.
static void lineSearchSums(Evaluator& model, const SampleStore& store,
                           bool indexed, double& a, double& b) {
  double sums[2] = {0.0, 0.0};
  auto add = [&](double target, double value, double slope) {
    const double error = target - value;
    sums[0] += slope * error;
    sums[1] += slope * slope;
  };
  if (indexed) {
    model.walks.valuesAndSlopes(model.currentRow);
    takeSums(model.ranks, sums, lineSearchTag);
    for (size_t s = 0; s < store.size(); ++s)
      add(model.walks.target(s), model.walks.values()[s],
          model.walks.slopes()[s]);
    handOnSums(model.ranks, sums, lineSearchTag);
  } else {
    model.needsNoRanks();
    for (const Sample& sample : store) {
      double slope = 0.0;
      const double value = model.evaluateWithSlope(sample, slope);
      add(targetOf(sample), value, slope);
    }
  }
  a = sums[0] * positionsPerSample(store);
  b = sums[1] * positionsPerSample(store);
}

static double lineSearch(Evaluator& model, const SampleStore& store,
                         bool indexed) {
  double a = 0.0, b = 0.0;
  lineSearchSums(model, store, indexed, a, b);
  return b != 0.0 ? a / b : 0.0;
}

// The errors of a pass, sample by sample; add returns the sample's
// gradient amount 2 e. On ranks the sums go on from those of the ranks
// before (take), and are those of all samples once handed on.
struct PassErrors {
  double sums[2] = {0.0, 0.0};  // of the squared and the absolute errors

  double add(double target, double value) {
    const double error = target - value;
    sums[0] += error * error;
    sums[1] += std::fabs(error);
    return 2.0 * error;
  }
  double squaredSum() const { return sums[0]; }
  double absoluteSum() const { return sums[1]; }
  void take(const RankLink* ranks) { takeSums(ranks, sums, errorSumsTag); }
  void handOn(const RankLink* ranks) { handOnSums(ranks, sums, errorSumsTag); }
};

void Evaluator::needsNoRanks() const {
  if (sharedOut(ranks))
    throw std::logic_error(
        "a learning shared out among ranks evaluates its samples from the "
        "walk index alone");
}

void Evaluator::setRankLink(const RankLink* link) {
  releaseWalks();
  ranks = link;
  walks.ranks = link;
}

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

// --- One step: its pass over the samples, then the step ---------------------

double Evaluator::measureStep(const SampleStore& store, const FitPlan& plan,
                              bool first) {
  PassErrors errors;
  const double positions = positionsPerSample(store);
  if (first && plan.firstValues == FitPlan::FirstValues::countedExactly) {
    // Sums of x squared, the descent direction and the errors, with the
    // exact values. The counts and the gradient are fields of their own,
    // so all counts can be taken before all gradients without changing
    // either's order. A fitting run starts from walks made for it: the
    // store may have changed since earlier walks were made.
    std::cout << "Building preconditioner ...";
    forEachNode(currentRow, [](WeightNode& node) {
      node.gradient = 0.0;
      node.preconditioner = 0.0;
      node.netCount = 0;
    });
    const bool indexed = walksPrepared && walks.covers(currentRow, store)
                             ? true
                             : buildWalks(store);
    walksPrepared = false;
    if (indexed) {
      walks.countValues(currentRow);
      errors.take(ranks);
      for (size_t s = 0; s < store.size(); ++s)
        walks.setAmount(s, errors.add(walks.target(s), walks.values()[s]));
      errors.handOn(ranks);
      walks.addGradients(currentRow);
    } else {
      needsNoRanks();
      for (const Sample& sample : store) {
        const double value = evaluateAndCount(sample);
        addGradient(sample, errors.add(targetOf(sample), value));
      }
    }
    if (store.withMirrorImages) {
      tieMirrorImages(&WeightNode::preconditioner);
      tieMirrorImages(&WeightNode::gradient);
    }
    // The preconditioner is the reciprocal; an untouched node keeps 0 and
    // therefore never moves.
    forEachNode(currentRow, [](WeightNode& node) {
      if (node.preconditioner != 0.0) {
        node.preconditioner = 1.0 / node.preconditioner;
      }
    });
    std::cout << " done.\n\n";
    if (store.sampleTotal() > 0)
      writeErrorLine(*this, positions * errors.squaredSum(),
                     positions * errors.absoluteSum(), store.positionCount());
  } else {
    // The errors of the current weights through the sum caches, and the
    // new descent direction. The cached values only read the weights and
    // the gradient is a field of its own, so all values can be found
    // before all gradients are added.
    if (cachedPass(store)) {
      errors.take(ranks);
      for (size_t s = 0; s < store.size(); ++s)
        walks.setAmount(s, errors.add(walks.target(s), walks.values()[s]));
      errors.handOn(ranks);
      walks.addGradients(currentRow);
    } else {
      needsNoRanks();
      for (const Sample& sample : store)
        addGradient(sample, errors.add(targetOf(sample), evaluate(sample)));
    }
    if (store.withMirrorImages) tieMirrorImages(&WeightNode::gradient);
  }
  // The penalty's part of the error and of its descent direction.
  double error = positions * errors.squaredSum();
  if (plan.penalty != 0.0) {
    size_t i = 0;
    forEachNode(currentRow, [&](WeightNode& node) {
      const double weight = plan.penalised(node.weight, i++);
      error += plan.penalty * weight * weight;
      node.gradient -= 2.0 * plan.penalty * weight;
    });
  }
  return error / (store.sampleTotal() == 0
                      ? 1.0
                      : static_cast<double>(store.positionCount()));
}

void Evaluator::takeStep(const SampleStore& store, const FitPlan& plan,
                         bool first) {
  if (first && plan.firstStep == FitPlan::FirstStep::descent) {
    // Along the preconditioned descent direction p = M g, through the
    // walks its pass was made from, if any.
    const double alpha =
        lineSearch(*this, store, walks.covers(currentRow, store));
    previousNorm = 0.0;
    forEachNode(currentRow, [&](WeightNode& node) {
      const double p = node.gradient * node.preconditioner;
      moveWeight(node, alpha * p);
      previousNorm += p * node.gradient;
      node.direction = node.gradient;
      node.gradient = 0.0;
    });
    clearSumCachesAfterStep();
    return;
  }

  // Conjugate direction: u = g + beta * previous u.
  double norm = 0.0;
  forEachNode(currentRow, [&](WeightNode& node) {
    norm += node.preconditioner * node.gradient * node.gradient;
  });
  const double beta = previousNorm == 0.0 ? 0.0 : norm / previousNorm;
  previousNorm = norm;
  double weightAlong = 0.0, along = 0.0;  // the penalty's line search
  size_t i = 0;
  forEachNode(currentRow, [&](WeightNode& node) {
    node.gradient = beta * node.direction + node.gradient;
    if (plan.penalty != 0.0) {
      const double p = node.preconditioner * node.gradient;
      weightAlong += plan.penalised(node.weight, i) * p;
      along += p * p;
    }
    ++i;
  });

  // Step along p = M u: the exact line search of the samples' part and the
  // penalty's.
  double a = 0.0, b = 0.0;
  lineSearchSums(*this, store, walksFor(store), a, b);
  if (plan.penalty != 0.0) {
    a -= plan.penalty * weightAlong;
    b += plan.penalty * along;
  }
  const double alpha = b != 0.0 ? a / b : 0.0;
  forEachNode(currentRow, [&](WeightNode& node) {
    moveWeight(node, alpha * node.preconditioner * node.gradient);
    node.direction = node.gradient;
    node.gradient = 0.0;
  });
  clearSumCachesAfterStep();
}

// --- The run
// -------------------------------------------------------------------

int32_t Evaluator::fit(const SampleStore& store, const FitPlan& plan,
                       const std::function<bool(int32_t)>& afterStep) {
  double previousError = 0.0;
  for (int32_t steps = 0;;) {
    const bool first = steps == 0;
    const double error = measureStep(store, plan, first);
    const bool improved =
        first || previousError - error > plan.minimumImprovement;
    if (plan.stop == FitPlan::Stop::beforeTheStep && !improved) {
      // The pass's sums are of weights the caller may change now.
      clearSumCachesAfterStep();
      return steps;
    }
    takeStep(store, plan, first);
    ++steps;
    if (!afterStep(steps)) return steps;
    if (plan.stop == FitPlan::Stop::afterTheStep && !improved) return steps;
    previousError = error;
  }
}

double Evaluator::startFitting(const SampleStore& store) {
  const double error = measureStep(store, exactFit, true);
  takeStep(store, exactFit, true);
  return store.sampleTotal() == 0 ? 0.0 : error;
}

double Evaluator::fitStep(const SampleStore& store, bool reportOnly) {
  if (reportOnly) {
    // The errors of the current weights alone; nothing else changes.
    PassErrors errors;
    if (cachedPass(store)) {
      errors.take(ranks);
      for (size_t s = 0; s < store.size(); ++s)
        errors.add(walks.target(s), walks.values()[s]);
      errors.handOn(ranks);
    } else {
      needsNoRanks();
      for (const Sample& sample : store)
        errors.add(targetOf(sample), evaluate(sample));
    }
    if (store.sampleTotal() > 0) {
      const double positions = positionsPerSample(store);
      writeErrorLine(*this, positions * errors.squaredSum(),
                     positions * errors.absoluteSum(), store.positionCount());
      std::cout << "\n";
    }
    clearSumCachesAfterStep();
    return 0.0;
  }
  const double error = measureStep(store, exactFit, false);
  std::cout << "." << std::flush;
  takeStep(store, exactFit, false);
  return store.sampleTotal() == 0 ? 0.0 : error;
}
