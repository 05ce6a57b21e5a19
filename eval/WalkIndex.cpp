// Building the walk index of a store, and the fitting's passes over it.
#include "eval/WalkIndex.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "eval/TreeWalk.h"

// --- Distinct words ------------------------------------------------------

// Numbers every distinct (kind, word) in order of first appearance: an
// open-addressing table, kept at most half full.
class WordNumbers {
 public:
  WordNumbers() : slots(1024) {}

  // The number of (kind, word), and whether it is new.
  std::pair<uint32_t, bool> number(uint8_t kind, uint32_t word) {
    if (2 * (count + 1) > slots.size()) grow();
    const uint64_t key = (uint64_t{kind} << 32 | word) + 1;
    for (size_t i = slotOf(key);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i].key == key) return {slots[i].number, false};
      if (slots[i].key == 0) {
        slots[i] = Slot{key, static_cast<uint32_t>(count)};
        return {static_cast<uint32_t>(count++), true};
      }
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;  // (kind, word) + 1; 0 marks a free slot
    uint32_t number = 0;
  };

  size_t slotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) &
           (slots.size() - 1);
  }
  void grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    for (const Slot& slot : old) {
      if (slot.key == 0) continue;
      size_t i = slotOf(slot.key);
      while (slots[i].key != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = slot;
    }
  }

  std::vector<Slot> slots;
  size_t count = 0;
};

// --- Building ------------------------------------------------------------

// A fingerprint of the trees' shapes: their sizes and every node's pattern,
// child bits and subtree size.
size_t WalkIndex::rowShape(const PatternTree* row) const {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](uint64_t value) {
    hash = (hash ^ value) * 1099511628211ull;
  };
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    mix(row[kind].size());
    for (const WeightNode& node : row[kind]) {
      mix(node.pattern);
      mix(node.childBits);
      mix(node.subtreeSize);
    }
  }
  return static_cast<size_t>(hash);
}

bool WalkIndex::covers(const PatternTree* row,
                       const SampleStore& samples) const {
  return built() && store == &samples && storeData == samples.data() &&
         sampleCount() == samples.size() && indexedRow == row &&
         indexedShape == rowShape(row);
}

// Walks a new distinct word once and keeps the nodes it visits.
void WalkIndex::addWord(const PatternTree* row, PieceFeature feature) {
  words.push_back(feature.configuration);
  wordKinds.push_back(feature.kind);
  const size_t base = nodeBase[feature.kind];
  const PatternTree& tree = row[feature.kind];
  walkTree(tree, feature.configuration, [&](const WeightNode& node) {
    wordVisits.push(narrow, base + static_cast<size_t>(&node - tree.data()));
  });
  visitBegin.push_back(wordVisits.size());
}

bool WalkIndex::build(const PatternTree* row, const SampleStore& samples) {
  release();
  // Nodes are first numbered kind by kind, each tree in array order (the
  // order in which the fitting runs over the row); numberNodesByVisits
  // gives them their final numbers once the visits are counted.
  for (int32_t kind = 0; kind < PieceKindCount; ++kind)
    nodeBase[kind + 1] = nodeBase[kind] + row[kind].size();
  nodeTotal = nodeBase[PieceKindCount];
  narrow = nodeTotal <= 32768;

  // Every piece becomes an entry; every new word is walked once.
  WordNumbers numbers;
  sampleBegin.reserve(samples.size() + 1);
  targets.reserve(samples.size());
  visitBegin.push_back(0);
  for (const Sample& sample : samples) {
    sampleBegin.push_back(entries.size());
    targets.push_back(targetOf(sample));
    size_t visits = 0;
    auto addSide = [&](const FeatureList& side, uint32_t sideFlag) {
      for (const PieceFeature feature : side) {
        const auto [number, isNew] =
            numbers.number(feature.kind, feature.configuration);
        if (isNew) {
          if (words.size() >= maximumWords) return false;
          addWord(row, feature);
        }
        entries.push_back(number << wordShift | sideFlag);
        visits += visitBegin[number + 1] - visitBegin[number];
      }
      return true;
    };
    if (!addSide(sample.ownFeatures(), 0) ||
        !addSide(sample.opponentFeatures(), opponentFlag)) {
      release();
      return false;
    }
    totalVisits += visits;
    longestSample = std::max(longestSample, visits);
  }
  sampleBegin.push_back(entries.size());

  numberWordsByWalkLength();
  numberNodesByVisits();
  findSameWalks();
  store = &samples;
  storeData = samples.data();
  indexedRow = row;
  indexedShape = rowShape(row);
  simulateCaches();
  layOutSamples();

  // Scratch of the passes.
  nodeValues.resize(nodeTotal);
  nodeScratch.resize(nodeTotal);
  netCounts.assign(nodeTotal, 0);
  nodePairs.resize(2 * nodeTotal);
  wordValues.resize(wordForms * words.size());
  valueOut.resize(samples.size());
  slopeOut.resize(samples.size());
  amountIn.resize(samples.size());
  if (laidOutSamples() < sampleCount())
    laneVisits.resize(narrow, chainLanes * longestSample);
  return true;
}

// Numbers the distinct words anew in the order of their walks' lengths, so
// that words whose sums run side by side take about as long; a word's
// number only names it, so nothing else changes.
void WalkIndex::numberWordsByWalkLength() {
  const size_t count = words.size();
  std::vector<uint32_t> order(count);
  for (uint32_t word = 0; word < count; ++word) order[word] = word;
  auto length = [&](uint32_t word) {
    return visitBegin[word + 1] - visitBegin[word];
  };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return length(a) < length(b);
  });
  std::vector<uint32_t> number(count);
  std::vector<uint32_t> sortedWords(count);
  std::vector<uint8_t> sortedKinds(count);
  std::vector<size_t> sortedBegin(count + 1, 0);
  NodeList sortedVisits;
  sortedVisits.resize(narrow, wordVisits.size());
  for (uint32_t position = 0; position < count; ++position) {
    const uint32_t word = order[position];
    number[word] = position;
    sortedWords[position] = words[word];
    sortedKinds[position] = wordKinds[word];
    sortedBegin[position + 1] = sortedBegin[position] + length(word);
    if (narrow)
      std::copy_n(wordVisits.narrow.begin() + visitBegin[word], length(word),
                  sortedVisits.narrow.begin() + sortedBegin[position]);
    else
      std::copy_n(wordVisits.wide.begin() + visitBegin[word], length(word),
                  sortedVisits.wide.begin() + sortedBegin[position]);
  }
  for (uint32_t& entry : entries) {
    const uint32_t flags = entry & ((1u << wordShift) - 1);
    entry = number[entry >> wordShift] << wordShift | flags;
  }
  words.swap(sortedWords);
  wordKinds.swap(sortedKinds);
  visitBegin.swap(sortedBegin);
  wordVisits = std::move(sortedVisits);
}

// Numbers the nodes anew by how often the samples' walks visit them, the
// most visited first (ties in row order). A node's number only names its
// entries in the passes' per-node arrays, so no sum changes.
void WalkIndex::numberNodesByVisits() {
  std::vector<size_t> visits(nodeTotal, 0);
  auto count = [&]<typename Index>(const Index* lists) {
    for (const uint32_t entry : entries) {
      const uint32_t word = entry >> wordShift;
      for (size_t v = visitBegin[word]; v < visitBegin[word + 1]; ++v)
        ++visits[lists[v]];
    }
  };
  if (narrow)
    count(wordVisits.data<uint16_t>());
  else
    count(wordVisits.data<uint32_t>());
  std::vector<uint32_t> order(nodeTotal);
  for (uint32_t node = 0; node < nodeTotal; ++node) order[node] = node;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return visits[a] > visits[b];
  });
  nodeNumbers.assign(nodeTotal, 0);
  for (uint32_t number = 0; number < nodeTotal; ++number)
    nodeNumbers[order[number]] = number;
  for (uint16_t& node : wordVisits.narrow) node = static_cast<uint16_t>(nodeNumbers[node]);
  for (uint32_t& node : wordVisits.wide) node = nodeNumbers[node];
}

// Finds the samples whose pieces, sides and order are those of an earlier
// sample (a position harvested from several games, most often in the
// opening).
void WalkIndex::findSameWalks() {
  const uint32_t walkBits = ~(hitFromClearedFlag | hitAfterPassFlag);
  auto walksOf = [&](size_t sample) {
    return std::span<const uint32_t>(entries.data() + sampleBegin[sample],
                                     sampleBegin[sample + 1] -
                                         sampleBegin[sample]);
  };
  std::unordered_map<uint64_t, uint32_t> firstWithHash;
  sameWalksAs.resize(sampleCount());
  for (uint32_t sample = 0; sample < sampleCount(); ++sample) {
    uint64_t hash = 1469598103934665603ull;
    for (const uint32_t entry : walksOf(sample))
      hash = (hash ^ (entry & walkBits)) * 1099511628211ull;
    const auto [first, isNew] = firstWithHash.try_emplace(hash, sample);
    sameWalksAs[sample] = sample;
    if (isNew) continue;
    const std::span<const uint32_t> mine = walksOf(sample);
    const std::span<const uint32_t> theirs = walksOf(first->second);
    if (std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                   [&](uint32_t a, uint32_t b) {
                     return (a & walkBits) == (b & walkBits);
                   }))
      sameWalksAs[sample] = first->second;
  }
}

// Copies the walks of the store's first samples end to end, as many as the
// budget holds: the own pieces' in piece order, then the opponent pieces',
// numbered past the own nodes. A sample with an earlier one's walks shares
// them.
void WalkIndex::layOutSamples() {
  const size_t width = narrow ? sizeof(uint16_t) : sizeof(uint32_t);
  size_t count = 0;
  size_t visits = 0;
  for (; count < sampleCount(); ++count) {
    if (sameWalksAs[count] != count) continue;
    size_t walkLength = 0;
    for (size_t i = sampleBegin[count]; i < sampleBegin[count + 1]; ++i) {
      const uint32_t word = entries[i] >> wordShift;
      walkLength += visitBegin[word + 1] - visitBegin[word];
    }
    if ((visits + walkLength) * width > sampleLayoutBudget) break;
    visits += walkLength;
  }
  sampleVisits.resize(narrow, visits);
  sampleWalks.reserve(count);
  size_t at = 0;
  auto copy = [&]<typename Index>(Index* out, size_t i) {
    const uint32_t entry = entries[i];
    const uint32_t word = entry >> wordShift;
    const Index* in = wordVisits.data<Index>();
    const size_t offset = (entry & opponentFlag) != 0 ? nodeTotal : 0;
    for (size_t v = visitBegin[word]; v < visitBegin[word + 1]; ++v)
      out[at++] = static_cast<Index>(in[v] + offset);
  };
  for (size_t sample = 0; sample < count; ++sample) {
    if (sameWalksAs[sample] != sample) {
      sampleWalks.push_back(sampleWalks[sameWalksAs[sample]]);
      continue;
    }
    LaidOutWalks walks{at, at, at};
    bool ownSide = true;
    for (size_t i = sampleBegin[sample]; i < sampleBegin[sample + 1]; ++i) {
      if (ownSide && (entries[i] & opponentFlag) != 0) {
        walks.ownEnd = at;
        ownSide = false;
      }
      if (narrow)
        copy(sampleVisits.data<uint16_t>(), i);
      else
        copy(sampleVisits.data<uint32_t>(), i);
    }
    if (ownSide) walks.ownEnd = at;
    walks.end = at;
    sampleWalks.push_back(walks);
  }
}

// Runs the lookups of two whole cached passes, the first from cleared
// caches and the second from what the first left, and marks every entry
// that hits in each; then notes what the caches hold after a pass.
void WalkIndex::simulateCaches() {
  constexpr size_t cacheCount = 2 * PieceKindCount;
  // Per cache and index: the distinct word held, plus 1 (0 when empty).
  std::vector<uint32_t> held(cacheCount * SumCache::size, 0);
  for (const uint32_t hitFlag : {hitFromClearedFlag, hitAfterPassFlag}) {
    for (uint32_t& entry : entries) {
      const uint32_t number = entry >> wordShift;
      const uint32_t word = words[number];
      const size_t cache = wordKinds[number] +
                           ((entry & opponentFlag) != 0 ? PieceKindCount : 0);
      uint32_t& slot = held[cache * SumCache::size + SumCache::indexOf(word)];
      // An empty entry holds word 0, which a lookup of word 0 would match.
      const uint32_t heldWord = slot == 0 ? 0 : words[slot - 1];
      if (heldWord == word)
        entry |= hitFlag;
      else
        slot = number + 1;
    }
  }
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i] == 0) continue;
    filled.push_back(FilledEntry{static_cast<uint32_t>(i / SumCache::size),
                                 static_cast<uint32_t>(i % SumCache::size),
                                 held[i] - 1});
  }
}

void WalkIndex::release() {
  const size_t budget = sampleLayoutBudget;
  *this = WalkIndex();
  sampleLayoutBudget = budget;
}

size_t WalkIndex::laidOutBytes() const {
  return sampleVisits.heapBytes() +
         sampleWalks.capacity() * sizeof(LaidOutWalks);
}

size_t WalkIndex::heapBytes() const {
  auto bytes = [](const auto& vector) {
    return vector.capacity() * sizeof(vector[0]);
  };
  return bytes(words) + bytes(wordKinds) + bytes(visitBegin) +
         wordVisits.heapBytes() + bytes(entries) + sampleVisits.heapBytes() +
         bytes(sampleWalks) + bytes(sameWalksAs) +
         bytes(sampleBegin) + bytes(targets) + bytes(filled) +
         bytes(nodeNumbers) + bytes(nodeValues) + bytes(nodeScratch) + bytes(netCounts) + bytes(nodePairs) +
         bytes(wordValues) + bytes(valueOut) + bytes(slopeOut) +
         bytes(amountIn) + laneVisits.heapBytes();
}
