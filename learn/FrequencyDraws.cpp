#include "learn/FrequencyDraws.h"

#include <cstdlib>
#include <unordered_map>

#include "engine/ModelDefinitions.h"

// The frequency test's draws: a fixed generator, restarted for every test.
constexpr uint32_t drawSeed = 5;
constexpr uint32_t drawMultiplier = 239;
constexpr uint32_t drawModulus = 65536;

FrequencyDraws::FrequencyDraws(const SampleStore& store, int32_t kind,
                               int32_t maxDraws)
    : drawnKind(kind) {
  // A store with mirror images stands for each sample and then its image.
  const size_t n = store.positionCount();
  if (n == 0 || maxDraws < 1) return;
  bool mirrored = false;
  auto gather = [&](const FeatureList& side) {
    for (const PieceFeature feature : side)
      if (feature.kind == kind)
        words.push_back(mirrored ? marrowdale::model::mirroredWord(
                                       kind, feature.configuration)
                                 : feature.configuration);
  };
  // Each sample's place among the drawn ones, in order of first draw.
  std::unordered_map<uint32_t, size_t> drawn;
  uint32_t seed = drawSeed;
  for (int32_t draw = 0; draw < maxDraws; ++draw) {
    const uint32_t a = (seed * drawMultiplier) % drawModulus;
    seed = (a * drawMultiplier) % drawModulus;
    const uint32_t index = (a * drawModulus + seed) % static_cast<uint32_t>(n);
    const auto [place, isNew] = drawn.try_emplace(index, times.size());
    if (!isNew) {
      ++times[place->second];
      continue;
    }
    const Sample& sample = store[store.withMirrorImages ? index / 2 : index];
    mirrored = store.withMirrorImages && index % 2 == 1;
    gather(sample.ownFeatures());
    ownEnds.push_back(static_cast<uint32_t>(words.size()));
    gather(sample.opponentFeatures());
    ends.push_back(static_cast<uint32_t>(words.size()));
    times.push_back(1);
  }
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
