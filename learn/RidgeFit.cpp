// The ridge fit (RidgeFit.h).
#include "learn/RidgeFit.h"

#include "eval/Evaluator.h"
#include "learn/Learner.h"

// The index runs on across the kinds without restarting, which is the layout of both `counts` and
// `reference`.
template <typename Action>
void RidgeFit::forEachNode(Action&& action) {
  size_t i = 0;
  for (int32_t kind = 0; kind < PieceKindCount; ++kind)
    for (WeightNode& node : model.currentRow[kind]) action(node, i++);
}

RidgeFit::RidgeFit(Evaluator& model, const SampleStore& store)
    : model(model),
      store(store),
      indexed(model.walks.covers(model.currentRow, store)) {
  // Until the counts are copied out below, the preconditioner field holds each node's sum of
  // squared net counts, not a reciprocal.
  forEachNode([](WeightNode& node, size_t) {
    node.preconditioner = 0.0;
    node.netCount = 0;
  });
  if (indexed) {
    model.walks.countValues(model.currentRow);
  } else {
    model.needsNoRanks();
    for (const Sample& sample : store) model.evaluateAndCount(sample);
  }
  // Comes before the copy, so that the counts and their mean are taken from the tied values.
  if (store.withMirrorImages)
    model.tieMirrorImages(&WeightNode::preconditioner);
  size_t touched = 0;
  forEachNode([&](WeightNode& node, size_t) {
    // Kept apart from the node because run() overwrites the field, and a later run with another
    // lambda needs the counts again.
    counts.push_back(node.preconditioner);
    if (node.preconditioner != 0.0) {
      countMean += node.preconditioner;
      ++touched;
    }
  });
  // Untouched nodes do not dilute the mean: counts 4, 0 and 2 give 3.
  if (touched > 0) countMean /= static_cast<double>(touched);
}

// The weights are not reset here, so a run with the next penalty continues from where the last one
// ended.
int32_t RidgeFit::run(double lambda,
                      const std::function<bool(int32_t)>& afterStep) {
  // The preconditioner: the reciprocal of the penalised diagonal; a node
  // no sample touches stays where it is. The first step has no direction
  // before it.
  forEachNode([&](WeightNode& node, size_t i) {
    // A count of 4 with lambda 1 gives 0.2; testing the count also avoids dividing by zero when
    // lambda is 0.
    node.preconditioner = counts[i] != 0.0 ? 1.0 / (counts[i] + lambda) : 0.0;
    node.direction = 0.0;
    node.gradient = 0.0;
  });
  model.previousNorm = 0.0;
  FitPlan plan;
  plan.penalty = lambda;
  plan.reference = reference;
  plan.minimumImprovement = Learner::minimumImprovement;
  plan.stop = FitPlan::Stop::beforeTheStep;
  plan.firstValues = FitPlan::FirstValues::cached;
  plan.firstStep = FitPlan::FirstStep::conjugate;
  return model.fit(store, plan, afterStep);
}
