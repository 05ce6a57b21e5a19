// Learning with games held out of the fitting: which games are held out,
// the errors of a type's weights on them beside those of the empty table,
// the ridge fit, and the validated fit, which lets the held-out errors
// choose the ridge penalty and how far its steps go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "eval/Sample.h"
#include "eval/WalkIndex.h"
#include "eval/WeightTable.h"

class GameStore;
class Learner;

// --- Held-out games ----------------------------------------------------------

// Moves every N-th game of `games` (the N-th, the 2N-th, ... in load order)
// to the end of `heldOut`, whole, and keeps the others in their order: the
// rule by which `marrowdale split --every N` divides a file. Positions of
// one game are alike, so a game is held out whole or not at all. every >= 2.
void takeHeldOutGames(GameStore& games, int32_t every, GameStore& heldOut);

// --- Errors ------------------------------------------------------------------

// The errors of a set of samples, as the learner measures them.
struct StoreErrors {
  size_t samples = 0;
  double squaredSum = 0.0;
  double absoluteSum = 0.0;
  size_t hits = 0;  // errors below 1.0

  void add(double target, double value);
  // Adds the errors of another set of samples to these.
  void add(const StoreErrors& other);
  // The learner's f(w), its "Mean error" and its hit percentage; 0.0 (and
  // 100.0 hits) for no samples.
  double meanSquared() const;
  double meanAbsolute() const;
  double hitPercentage() const;
};

// The errors of a row's weights over a store's positions (a sample and
// its mirror image, for a store with images), every value summed exactly:
// each piece's tree sum in double precision, no sum cache.
StoreErrors rowErrors(const SampleStore& store, const PatternTree* row);
// The errors of the empty table, whose every value is 0.
StoreErrors emptyTableErrors(const SampleStore& store);

// --- The held-out measure ---------------------------------------------------

class Evaluator;

// The squared error of held-out samples under the current weights of the
// model's current row, measured after every step of a validated fit, with
// the values a step's cached pass takes from cleared caches: the same bits
// with the samples' walks (made once, when the model's passes use walks)
// and without them, when the samples go through the model's caches, which
// are left cleared again. The row's shape and the store must not change.
class HeldOutMeasure {
 public:
  HeldOutMeasure(Evaluator& model, const SampleStore& store);
  double squaredSum();
  // The exact errors of the current weights, every tree sum in double
  // precision.
  StoreErrors errors();

 private:
  Evaluator& model;
  WalkIndex walks;
  const PatternTree* row;
  const SampleStore& store;
  bool indexed;
};

// --- Fitting with held-out samples -----------------------------------------

enum class FitMethod {
  exact,      // the learner's own fit; the held-out samples only measure it
  validated,  // the exact and ridge fits' step the held-out error prefers
  ridge,      // one ridge fit, its penalty given, to its end
};

// How the types are fitted.
struct FitSettings {
  FitMethod method = FitMethod::exact;
  // The ridge fits pull towards each type's material table (MaterialTable.h)
  // instead of zero, and start from it.
  bool materialPrior = false;
  // The penalty of the ridge method, as a multiple of the mean squared
  // net count of the row's nodes (RidgeFit::meanCount). 10 played best of
  // 1, 3.16, 10, 31.6 and 100 with the material prior on the shared games.
  double penaltyScale = 10.0;
};

// What the fitting of one type came to.
struct TypeFit {
  int32_t type = 0;
  StoreErrors training;      // the kept weights on the fitted samples
  StoreErrors heldOut;       // the kept weights on the held-out samples
  StoreErrors emptyHeldOut;  // the empty table on the held-out samples
  // The validated or ridge fit's steps over all its penalties, the
  // penalty lambda of the weights it kept and the step of that penalty's
  // run they are from; -1 for the exact fit. Kept step 0 is a start: the
  // zero weights with penalty 0, the material table the ridge fits start
  // from with the first penalty.
  int32_t steps = -1;
  double penalty = -1.0;
  int32_t keptStep = -1;
  // The ridge fits pulled towards the material table, whose pawn is worth
  // `pawnUnit` in the type's targets.
  bool materialPrior = false;
  double pawnUnit = 0.0;

  // True when the held-out samples are predicted better than by 0: a type
  // without held-out samples never is.
  bool betterThanEmptyTable() const;
};

// The validated fit of the learner's current type, in the place of
// fitCurrentType and with lines of the same form. First the exact fit, to
// its end; then ridge fits of the current store with penalties from a
// short list, largest first, the first from zero weights and each other
// from the weights the one before ended with, until one does no better
// than those before it. After every step the error of the held-out
// samples is measured, and a ridge run ends when ten steps in a row have
// not lowered the lowest it has seen. The weights of the best step of all
// (the earliest of equals; the zero weights of the start and every step
// of the exact fit among them) are kept, saved and reported: their
// held-out error is at most the empty table's and the exact fit's.
// Without held-out samples it is the exact fit. Fills the steps of `fit`:
// a kept penalty of 0 is a step of the exact fit.
// With the material prior the ridge fits start from the type's material
// table (itself a candidate) and pull towards it.
void fitCurrentTypeValidated(Learner& learner, const SampleStore& heldOut,
                             TypeFit& fit, bool materialPrior = false);

// The ridge fit of the learner's current type, in the place of
// fitCurrentType and with lines of the same form: one run with the
// penalty `penaltyScale` times the mean squared net count, from zero
// weights or, with the material prior, from the type's material table
// and pulling towards it, to the ridge fit's own stop; its last weights
// are kept. It needs no held-out games. Fills the steps of `fit`.
void fitCurrentTypeRidge(Learner& learner, const FitSettings& settings,
                         TypeFit& fit);

// The fitting of the training schedule (fitWeights) with held-out samples:
// types 6 to 13 in turn, each with its heading, its fit by the settings'
// method and the report line of its fitted weights, then `typeFitted` with
// its errors. heldOut[t] holds the held-out samples of type t (none: no
// held-out errors).
void fitWeightsWithHeldOut(
    Learner& learner, const SampleStore heldOut[], const FitSettings& settings,
    const std::function<void(const TypeFit&)>& typeFitted);
