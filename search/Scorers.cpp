// The learned table's scorer, the material scorer, and the one reading of
// a scorer's name.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/ModelDefinitions.h"
#include "search/CentipawnScale.h"
#include "search/MaterialGuess.h"
#include "search/Scorer.h"

namespace marrowdale {

namespace {

class TableScorer : public Scorer {
 public:
  TableScorer(const Weights& weights, double valuePerPawn, int cacheLog2)
      : weights(weights),
        centipawnsPerValue(centipawnsPerPawn / valuePerPawn),
        cacheLog2(cacheLog2),
        cache(cacheLog2 > 0 ? cacheLog2 : 10) {}

  int score(const GamePosition& game) override {
    // The description holds the type: a small ending, rare in a search,
    // is described for nothing.
    const Description description = game.describe();
    if (!model::isTrainedType(description.type))
      return smallEndingScore(game, description.type);
    const double value =
        evaluate(weights, description, cacheLog2 > 0 ? &cache : nullptr);
    const double centipawns = std::round(value * centipawnsPerValue);
    return int(
        std::clamp(centipawns, double(-largestScore), double(largestScore)));
  }

  ScoreGuess guess(const GamePosition& game) const override {
    return material.guess(game);
  }

  std::unique_ptr<Scorer> clone() const override {
    auto copy = std::make_unique<TableScorer>(
        weights, centipawnsPerPawn / centipawnsPerValue, cacheLog2);
    copy->material = material;
    return copy;
  }

  void measureGuess() { material = MaterialGuess::measure(*this); }

  double hitRate() const {
    const uint64_t probes = cache.hits() + cache.misses();
    return probes == 0 ? 0.0 : double(cache.hits()) / double(probes);
  }

 private:
  Weights weights;  // shares the table with every copy
  double centipawnsPerValue;
  int cacheLog2;
  SumCache cache;
  MaterialGuess material;
};

class MaterialScorer : public Scorer {
 public:
  int score(const GamePosition& game) override {
    const int type = game.positionType();
    if (!model::isTrainedType(type)) return smallEndingScore(game, type);
    const Colour us = game.sideToMove();
    return materialOf(game, us) - materialOf(game, Colour(1 - us));
  }
  std::unique_ptr<Scorer> clone() const override {
    return std::make_unique<MaterialScorer>();
  }
};

}  // namespace

std::unique_ptr<Scorer> tableScorer(const Weights& weights, double valuePerPawn,
                                    int cacheLog2) {
  auto scorer = std::make_unique<TableScorer>(weights, valuePerPawn, cacheLog2);
  scorer->measureGuess();
  return scorer;
}

double sumCacheHitRate(const Scorer& scorer) {
  const auto* table = dynamic_cast<const TableScorer*>(&scorer);
  return table != nullptr ? table->hitRate() : 0.0;
}

std::unique_ptr<Scorer> materialScorer() {
  return std::make_unique<MaterialScorer>();
}

std::unique_ptr<Scorer> loadScorer(const std::string& table, std::string& why) {
  if (table == "material") return materialScorer();
  if (table == "pst") return pieceSquareScorer();
  struct stat status;
  if (stat(table.c_str(), &status) != 0) {
    why = table + ": no such file";
    return nullptr;
  }
  if (!S_ISREG(status.st_mode) ||
      static_cast<uintmax_t>(status.st_size) > Weights::largestFile) {
    why = table + ": no weight file (not a regular file of at most 256 MiB)";
    return nullptr;
  }
  const std::optional<Weights> weights = Weights::fromFile(table, &why);
  if (!weights) return nullptr;
  return tableScorer(*weights, centipawnScale(*weights).valuePerPawn);
}

}  // namespace marrowdale
