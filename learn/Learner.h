// The learner: owns the sample stores and the evaluation model, harvests
// samples from games, builds the pattern trees and fits the weights.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "board/Board.h"
#include "eval/Evaluator.h"
#include "eval/Sample.h"
#include "learn/LearningFigures.h"

class FrequencyDraws;
class GameStore;

// Appends one feature per piece of a side, from its king round its list:
// what a sample keeps of the board (the words must be computed first).
void describeSide(int32_t colour, std::vector<PieceFeature>& features);
// The board as a sample from the side to move's point of view (the words
// must be computed first).
Sample describeBoard(int32_t target);

// The sample of the same position with the board mirrored left to right:
// every word as the mirrored board gives it, the target the same.
Sample mirroredSample(const Sample& sample);

// What a tree keeps beyond the frequent patterns; nothing in the
// utility's learning.
struct TreeRules {
  // A pattern is kept when it or its mirror image (the pattern of the
  // mirrored words) is frequent, so that the tree holds a pattern exactly
  // when it holds its mirror image.
  bool mirrored = false;
  // The roots of the bits that every piece of the kind has one of
  // (model::oneOfEveryPiece) are kept, frequent or not, for the kinds that
  // have a material value: every piece then has a node for the material
  // table (MaterialTable.h) to give its value to.
  bool materialRoots = false;
};

// Rebuilds a tree of the kind from the store's samples (none when there
// is no store), as buildPatternTrees does for each kind of the current
// type; the number of its nodes. Trees of different kinds or types grow
// from nothing but their own store, so they may grow side by side.
int32_t growPatternTree(PatternTree& tree, const SampleStore* store,
                        int32_t kind, int32_t depth,
                        const TreeRules& rules = {});
// The same from the draws of the frequency test, of the tree's kind.
int32_t growPatternTree(PatternTree& tree, const FrequencyDraws& draws,
                        int32_t depth, const TreeRules& rules = {});

class Learner : public Board {
 public:
  Learner();
  ~Learner();
  Learner(const Learner&) = delete;
  Learner& operator=(const Learner&) = delete;

  // --- Sample store ----------------------------------------------------
  // Describes the board and appends it to currentStore; side must be the
  // side to move.
  void addSample(int32_t target, int32_t side);

  // --- Harvest ---------------------------------------------------------
  // Replays every game with a result and harvests its quiet positions.
  void processGames(GameStore& games);

  // --- Learning modes: the utility's own learning leaves them off ------
  // How the harvest's replay takes a move: by the learner's rule, or by
  // the rules of chess (Board::tryLegalMove).
  MoveRule moveRule = MoveRule::learner;
  // Every position is learned from twice, as it stands and mirrored left
  // to right (mirroredSample): the stores stand for the mirror images of
  // their samples too (SampleStore::withMirrorImages), and the pattern
  // trees are grown so that they hold every pattern's mirror image: the
  // fitted weights then give a position and its mirror image one value.
  // The value of a position does not depend on which wing is which, and
  // the games show each position on one wing only.
  bool mirrorSamples = false;
  // The trees keep every root the material table needs (TreeRules).
  bool materialRoots = false;
  TreeRules treeRules() const { return {mirrorSamples, materialRoots}; }

  // Where a sample was harvested: its game's index in load order and the
  // plies made from the game's start to the position.
  struct SampleOrigin {
    int32_t game;
    int32_t ply;
  };
  // When set before processGames, the harvest also keeps every sample's
  // origin, in sampleOrigins[type] beside sampleStores[type] (for reports
  // that name positions); otherwise those stay empty.
  bool keepOrigins = false;
  std::vector<SampleOrigin> sampleOrigins[PositionTypeCount];

  // --- Pattern trees ---------------------------------------------------
  // Patterns hold at most three bits.
  static constexpr int32_t patternDepth = 2;
  void buildPatternTrees(int32_t depth);
  // A pattern is kept once its net count over the draws reaches minCount.
  static constexpr int32_t minimumCount = 15;
  static constexpr int32_t maximumDraws = 1000;
  bool isFrequent(int32_t kind, uint32_t pattern,
                  int32_t minCount = minimumCount,
                  int32_t maxDraws = maximumDraws);

  // --- Threads ---------------------------------------------------------
  // The threads the learning runs on, the calling one included: 1 at
  // construction. Any count gives the same output and network.dat; set it
  // before processGames, buildAllPatternTrees or fitWeights.
  void setThreadCount(size_t count) { model.setThreadCount(count); }
  size_t threadCount() const { return model.threadCount(); }

  // --- Fitting and schedule --------------------------------------------
  // The trained position types; types 0 to 5 keep their weights.
  static constexpr int32_t firstTrainedType =
      marrowdale::model::firstTrainedType;
  static constexpr int32_t lastTrainedType = marrowdale::model::lastTrainedType;
  // Fitting goes on while a step improves the mean squared error by more.
  static constexpr double minimumImprovement = exactFit.minimumImprovement;
  void fitCurrentType();
  // The exact fit of the current type from the current weights, with its
  // lines up to the dots of its steps; afterStep(step) runs after every
  // step, when one is given.
  void runExactFit(const std::function<void(int32_t)>& afterStep = {});
  // What follows a fitting of the current type: its last line, the save
  // of the table and the hit percentage.
  void finishFittedType();
  // Saves the table after the current type is fitted: until the last
  // trained type is, network.dat holds an unfinished table.
  void saveFittedType();
  void buildAllPatternTrees();
  void fitWeights();
  // fitWeights with `fitType(type)` in the place of fitCurrentType;
  // `fitted(type)` runs after the report line of the fitted weights,
  // while the type's walks are still there.
  void fitWeights(const std::function<void(int32_t)>& fitType,
                  const std::function<void(int32_t)>& fitted);
  // When set before fitWeights, each store lets its samples go as soon as
  // nothing reads them any more: those of types 0 to 5, which are never
  // fitted, at its start, and each trained type's once it is fitted and
  // reported. A learning run then holds at the fitting of a type only the
  // samples of the types still to fit. Left false, the stores stay filled.
  bool releaseFittedSamples = false;

 private:
  void buildAllPatternTreesTogether(WorkerPool& workers);

 public:
  SampleStore sampleStores[PositionTypeCount];
  SampleStore* currentStore = nullptr;
  Evaluator model;
  // Called after each sample is stored, with the board still in the
  // position it describes: lets a check see every position the harvest
  // takes. Empty in a learning run.
  std::function<void(const Sample&)> sampleTaken;

  // --- Ranks -------------------------------------------------------------
  // A learning shared out among processes (RankLink.h): this learner is
  // given its share of the games (the ranks' shares follow one another in
  // load order), and every count, every draw of the frequency test, every
  // sum over the samples and the saves reach the other ranks through the
  // link, so that the trees, the weights and every figure are those one
  // process gives. Every rank takes every step, together. Rank 0 alone
  // saves; the others need no weight file read at start. Set it before
  // processGames; none on one process.
  void setRankLink(const RankLink* link) { model.setRankLink(link); }

  // --- Figures -----------------------------------------------------------
  // What the console lines have told so far, as numbers.
  LearningFigures figures;
  // Called whenever the figures change: after every game replayed and
  // every step, as a phase or a type begins and as a type's figures are
  // complete. Empty in the utility's learning.
  std::function<void()> figuresChanged;
  // Counts a step of the current type's fitting.
  void stepTaken();

 private:
  bool onRanks() const { return sharedOut(model.ranks); }
  // After the harvest on ranks: where every store's share lies among the
  // samples of all ranks, and the games replayed on all of them, once
  // every rank has harvested (RankFailure when one could not).
  void shareStores(const std::string& failure);
  void buildSharedPatternTrees();
  // The count line of a trained type, and the line of one of its trees.
  void countType(int32_t type);
  void treeGrown(int32_t kind, int32_t nodes);
  // Once every trained type's trees are grown (their node counts by
  // (type - firstTrainedType) * PieceKindCount + kind), the reports in type
  // and kind order, each type classified in turn, so that the schedule's
  // state is what growing them one after the other leaves.
  void reportGrownTrees(std::span<const int32_t> totals);
  void tellFigures() {
    if (figuresChanged) figuresChanged();
  }
};
