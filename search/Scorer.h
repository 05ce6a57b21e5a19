// What a search asks of an evaluation: a score of the position in
// centipawns, from the side to move's point of view. Three are built in:
// a learned weight table, material alone, and a textbook piece-square
// table. All three score the small endings of position types 0 to 5
// (SmallEndings.h), which the learner never trains, by material and
// simple mating rules, so that a match measures what they make of the
// rest.
#pragma once

#include <memory>
#include <string>

#include "marrowdale/Evaluation.h"
#include "marrowdale/GamePosition.h"

namespace marrowdale {

// A cheap guess at a scorer's score and the distance from it that the
// score all but never passes; a margin of 0 is no guess.
struct ScoreGuess {
  int score = 0;
  int margin = 0;
};

class Scorer {
 public:
  virtual ~Scorer() = default;
  // Centipawns for the side to move. A Scorer may keep caches, so each
  // search thread has its own.
  virtual int score(const GamePosition& game) = 0;
  // A guess at score() far cheaper than it, for a scorer slow enough that
  // a search gains by passing over score() where the guess settles the
  // question; none by default.
  virtual ScoreGuess guess(const GamePosition&) const { return {}; }
  // A copy for another thread, with caches of its own.
  virtual std::unique_ptr<Scorer> clone() const = 0;
};

// The scores a search gives; a mate in n plies is mateScore - n.
constexpr int mateScore = 32000;
constexpr int mateBound = mateScore - 256;  // above it, a mate is found
// No evaluation reaches this far: a known win is worth less than a mate.
constexpr int largestScore = 20000;

// --- The built-in scorers ---------------------------------------------------

// A learned table: in types 6 to 13, V through the evaluator library with
// a SumCache of its own (2^cacheLog2 entries; 0 for none), turned into
// centipawns by the table's scale (CentipawnScale.h); the small endings
// elsewhere. Its guess from material is measured as it is made
// (MaterialGuess.h).
std::unique_ptr<Scorer> tableScorer(const Weights& weights, double valuePerPawn,
                                    int cacheLog2 = 18);
// The share of a table scorer's tree sums its SumCache held; 0 for any
// other scorer.
double sumCacheHitRate(const Scorer& scorer);

// The material values of the built-in scorers' small endings and of the
// material scorer, in centipawns, indexed by kind; a king counts 0.
constexpr int centipawnValues[KindCount] = {100, 300, 300, 500, 900, 0};
constexpr int centipawnsPerPawn = centipawnValues[Pawn];

// A colour's material at those values.
int materialOf(const GamePosition& game, Colour colour);

// Material alone: the side to move's material minus the other side's.
std::unique_ptr<Scorer> materialScorer();

// Tomasz Michniewski's "Simplified Evaluation Function", the textbook
// piece-square tables: material (100, 320, 330, 500, 900) and a bonus by
// square for every piece, the king's by its endgame table once no side
// has a queen, or a side with a queen has no other piece but one minor.
std::unique_ptr<Scorer> pieceSquareScorer();

// The scorer a name stands for, as marrowdale-uci and `marrowdale match`
// both read it: "material", "pst", or a weight file of marrowdale-learn
// (its table scorer at the table's own centipawn scale). Empty, with the
// reason in `why` (which names the file), when the file is missing, no
// regular file, larger than 256 MiB or not a whole table.
std::unique_ptr<Scorer> loadScorer(const std::string& name, std::string& why);

// The small ending evaluation of the types the learner never trains (0 to
// 5), shared by every scorer.
int smallEndingScore(const GamePosition& game, int type);

}  // namespace marrowdale
