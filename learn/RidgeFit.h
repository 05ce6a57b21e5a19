// The ridge fit: the learner's preconditioned conjugate-gradient fit of a
// type's weights with a penalty on how far they stray from a reference
// (zero, or the type's material table), the fit behind `--fit ridge` and
// every candidate of the validated fit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "eval/Sample.h"

class Evaluator;

// A penalised (ridge) fit of the model's current row from its current
// weights: the exact fit's run of preconditioned conjugate-gradient steps
// (Evaluator::fit) with another plan, on the sum of squared errors plus
// lambda times the sum of the squared weights; the diagonal
// preconditioner is that of the penalised problem. Its passes over the
// samples are the exact fit's later ones, through the sum caches, from
// the model's walks when they cover the store (prepareWalks). The store must
// not change while the fit is in use; the row's scratch fields are its own
// meanwhile.
class RidgeFit {
 public:
  // Takes every node's sum of squared net counts over the store.
  RidgeFit(Evaluator& model, const SampleStore& store);

  // Steps with the penalty lambda until the penalised error per sample
  // improves by no more than the exact fit's minimum, as the exact fit
  // stops; afterStep(step) runs after each step, and false from it ends
  // the run there. Returns the steps taken.
  int32_t run(double lambda, const std::function<bool(int32_t)>& afterStep);

  // The mean of the squared net counts over the nodes some sample
  // touches: the scale a penalty is measured against.
  double meanCount() const { return countMean; }

  // What the penalty pulls the weights towards, one value per node
  // (kinds 0 to 5, array order); empty, as at construction, for zero.
  std::vector<double> reference;

 private:
  template <typename Action>
  void forEachNode(Action&& action);

  Evaluator& model;
  const SampleStore& store;
  bool indexed;
  std::vector<double> counts;  // per node, kinds 0 to 5 and array order
  double countMean = 0.0;
};
