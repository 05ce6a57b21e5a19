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

// A weight update, kept in single precision as every stored weight is.
static void moveWeight(WeightNode& node, double step) {
  node.weight = static_cast<float>(static_cast<double>(node.weight) + step);
}

// The exact line search along p = M u, u being each node's gradient field:
// the step that minimises the sum of squared errors along p.
static double lineSearch(Evaluator& model, const SampleStore& store) {
  double a = 0.0;
  double b = 0.0;
  for (const Sample& sample : store) {
    double slope = 0.0;
    const double value = model.evaluateWithSlope(sample, slope);
    const double error = targetOf(sample) - value;
    a += slope * error;
    b += slope * slope;
  }
  return b != 0.0 ? a / b : 0.0;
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

  // Sums of x squared, the descent direction and the errors.
  double squaredSum = 0.0;
  double absoluteSum = 0.0;
  for (const Sample& sample : store) {
    const double value = evaluateAndCount(sample);
    const double error = targetOf(sample) - value;
    squaredSum += error * error;
    absoluteSum += std::fabs(error);
    addGradient(sample, 2.0 * error);
  }

  // The preconditioner is the reciprocal; an untouched node keeps 0 and
  // therefore never moves.
  forEachNode(currentRow, [](WeightNode& node) {
    if (node.preconditioner != 0.0) {
      node.preconditioner = 1.0 / node.preconditioner;
    }
  });
  std::cout << " done.\n\n";
  if (!store.empty()) writeErrorLine(squaredSum, absoluteSum, store.size());

  // First step: along the preconditioned descent direction.
  const double alpha = lineSearch(*this, store);
  previousNorm = 0.0;
  forEachNode(currentRow, [&](WeightNode& node) {
    const double p = node.gradient * node.preconditioner;
    moveWeight(node, alpha * p);
    previousNorm += p * node.gradient;
    node.direction = node.gradient;
    node.gradient = 0.0;
  });
  clearSumCaches();
  return store.empty() ? 0.0 : squaredSum / static_cast<double>(store.size());
}

double Evaluator::fitStep(const SampleStore& store, bool reportOnly) {
  // Errors of the current weights, and the new descent direction.
  double squaredSum = 0.0;
  double absoluteSum = 0.0;
  for (const Sample& sample : store) {
    const double value = evaluate(sample);
    const double error = targetOf(sample) - value;
    squaredSum += error * error;
    absoluteSum += std::fabs(error);
    if (!reportOnly) addGradient(sample, 2.0 * error);
  }
  if (reportOnly) {
    if (!store.empty()) {
      writeErrorLine(squaredSum, absoluteSum, store.size());
      std::cout << "\n";
    }
    clearSumCaches();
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
  const double alpha = lineSearch(*this, store);
  forEachNode(currentRow, [&](WeightNode& node) {
    moveWeight(node, alpha * node.preconditioner * node.gradient);
    node.direction = node.gradient;
    node.gradient = 0.0;
  });
  clearSumCaches();
  return store.empty() ? 0.0 : squaredSum / static_cast<double>(store.size());
}
