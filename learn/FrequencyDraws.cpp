#include "learn/FrequencyDraws.h"

#include <cstdlib>
#include <unordered_map>

#include "engine/ModelDefinitions.h"

// The frequency test's draws: a fixed generator, restarted for every test.
constexpr uint32_t drawSeed = 5;
constexpr uint32_t drawMultiplier = 239;
constexpr uint32_t drawModulus = 65536;

std::vector<FrequencyDraws::Drawn> FrequencyDraws::drawnPositions(
    size_t positions, int32_t maxDraws) {
  std::vector<Drawn> drawn;
  if (positions == 0 || maxDraws < 1) return drawn;
  // Each position's place among the drawn ones, in order of first draw.
  std::unordered_map<uint32_t, size_t> places;
  uint32_t seed = drawSeed;
  for (int32_t draw = 0; draw < maxDraws; ++draw) {
    const uint32_t a = (seed * drawMultiplier) % drawModulus;
    seed = (a * drawMultiplier) % drawModulus;
    const uint32_t position =
        (a * drawModulus + seed) % static_cast<uint32_t>(positions);
    const auto [place, isNew] = places.try_emplace(position, drawn.size());
    if (isNew)
      drawn.push_back(Drawn{position, 1});
    else
      ++drawn[place->second].times;
  }
  return drawn;
}

void FrequencyDraws::wordsOf(const SampleStore& store, size_t position,
                             int32_t kind, std::vector<uint32_t>& own,
                             std::vector<uint32_t>& opponent) {
  // A store with mirror images stands for each sample and then its image.
  const bool mirrored = store.withMirrorImages && position % 2 == 1;
  const Sample& sample =
      store[store.withMirrorImages ? position / 2 : position];
  auto gather = [&](const FeatureList& side, std::vector<uint32_t>& words) {
    for (const PieceFeature feature : side)
      if (feature.kind == kind)
        words.push_back(mirrored ? marrowdale::model::mirroredWord(
                                       kind, feature.configuration)
                                 : feature.configuration);
  };
  gather(sample.ownFeatures(), own);
  gather(sample.opponentFeatures(), opponent);
}

FrequencyDraws::FrequencyDraws(const SampleStore& store, int32_t kind,
                               int32_t maxDraws)
    : drawnKind(kind) {
  std::vector<uint32_t> own, opponent;
  for (const Drawn drawn : drawnPositions(store.positionCount(), maxDraws)) {
    own.clear();
    opponent.clear();
    wordsOf(store, drawn.position, kind, own, opponent);
    add(own, opponent, drawn.times);
  }
}

void FrequencyDraws::add(std::span<const uint32_t> own,
                         std::span<const uint32_t> opponent, int32_t drawn) {
  words.insert(words.end(), own.begin(), own.end());
  ownEnds.push_back(static_cast<uint32_t>(words.size()));
  words.insert(words.end(), opponent.begin(), opponent.end());
  ends.push_back(static_cast<uint32_t>(words.size()));
  times.push_back(drawn);
}

bool FrequencyDraws::isFrequent(uint32_t pattern, int32_t minCount) const {
  int64_t total = 0;
  size_t at = 0;
  for (size_t drawnSample = 0; drawnSample < drawnSamples(); ++drawnSample) {
    int32_t net = 0;
    for (; at < ownEnds[drawnSample]; ++at)
      net += (words[at] & pattern) == pattern;
    for (; at < ends[drawnSample]; ++at)
      net -= (words[at] & pattern) == pattern;
    total += int64_t{times[drawnSample]} * std::abs(net);
    if (total >= minCount) return true;
  }
  return false;
}
