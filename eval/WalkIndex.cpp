// Building the walk index of a store, and the fitting's passes over it.
#include "eval/WalkIndex.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>

#include "eval/TreeWalk.h"

// The visits of all of a sample's walks: its length in a pass.
size_t WalkIndex::walkVisits(size_t sample) const {
  size_t visits = 0;
  for (size_t i = sampleBegin[sample]; i < sampleBegin[sample + 1]; ++i) {
    const uint32_t word = entries[i] >> wordShift;
    visits += visitBegin[word + 1] - visitBegin[word];
  }
  return visits;
}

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
  auto mix = [&](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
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

// Walks every distinct word and keeps the nodes it visits, in walk order,
// word after word, the words numbered by the lengths of their walks. Each
// word is walked twice, to count its visits and then to write them in
// their place, so that the list takes just its room and is never copied:
// at a million games it is gigabytes. With workers, each walks its own part
// of the words.
void WalkIndex::walkWords(const PatternTree* row) {
  auto walk = [&](size_t word, auto&& visit) {
    const size_t base = nodeBase[wordKinds[word]];
    const PatternTree& tree = row[wordKinds[word]];
    walkTree(tree, words[word], [&](const WeightNode& node) {
      visit(base + static_cast<size_t>(&node - tree.data()));
    });
  };
  // visitBegin[word + 1] holds the word's length until it is summed.
  visitBegin.assign(words.size() + 1, 0);
  forParts(words.size(), [&](size_t, ShareRange range) {
    for (size_t word = range.begin; word < range.end; ++word) {
      size_t length = 0;
      walk(word, [&](size_t) { ++length; });
      visitBegin[word + 1] = length;
    }
  });
  numberWordsByWalkLength();
  for (size_t word = 0; word < words.size(); ++word)
    visitBegin[word + 1] += visitBegin[word];
  wordVisits.resize(narrow, visitBegin[words.size()]);
  forParts(words.size(), [&](size_t, ShareRange range) {
    for (size_t word = range.begin; word < range.end; ++word) {
      size_t at = visitBegin[word];
      walk(word, [&](size_t node) {
        if (narrow)
          wordVisits.narrow[at++] = static_cast<uint16_t>(node);
        else
          wordVisits.wide[at++] = static_cast<uint32_t>(node);
      });
    }
  });
}

bool WalkIndex::build(const PatternTree* row, const SampleStore& samples) {
  release();
  bool made = false;
  if (!handsOn()) {
    made = makeWalks(row, samples);
  } else {
    // Ranks build together: an index that one of them cannot make is made
    // by none, and every rank says why.
    std::string failure;
    try {
      made = makeWalks(row, samples);
      if (!made)
        failure = "the walk index of " + std::to_string(samples.size()) +
                  " samples would hold more distinct words than an index "
                  "can";
    } catch (const std::bad_alloc&) {
      failure = "out of memory for the walk index of " +
                std::to_string(samples.size()) + " samples";
    }
    if (!failure.empty()) release();
    agreeOnFailure(ranks, failure);
  }
  if (!made) {
    release();
    return false;
  }
  simulateCaches();
  return true;
}

bool WalkIndex::makeWalks(const PatternTree* row, const SampleStore& samples) {
  // Nodes are first numbered kind by kind, each tree in array order (the
  // order in which the fitting runs over the row); numberNodesByVisits
  // gives them their final numbers once the visits are counted.
  for (int32_t kind = 0; kind < PieceKindCount; ++kind)
    nodeBase[kind + 1] = nodeBase[kind] + row[kind].size();
  nodeTotal = nodeBase[PieceKindCount];
  narrow = nodeTotal <= 32768;

  // Every piece becomes an entry; every distinct word is then walked once.
  // The entries take just their room: at a million games they are
  // gigabytes, and a list grown by doubling would hold up to twice that.
  WordNumbers numbers;
  bool tooLarge = handsOn() && samples.size() > UINT32_MAX / 2;
  sampleBegin.reserve(samples.size() + 1);
  targets.reserve(samples.size());
  size_t pieces = 0;
  for (const Sample& sample : samples) pieces += sample.featureCount();
  entries.reserve(pieces);
  for (const Sample& sample : samples) {
    sampleBegin.push_back(entries.size());
    targets.push_back(targetOf(sample));
    auto addSide = [&](const FeatureList& side, uint32_t sideFlag) {
      for (const PieceFeature feature : side) {
        const auto [number, isNew] =
            numbers.number(feature.kind, feature.configuration);
        if (isNew) {
          if (words.size() >= maximumWords) return false;
          words.push_back(feature.configuration);
          wordKinds.push_back(feature.kind);
        }
        entries.push_back(number << wordShift | sideFlag);
      }
      return true;
    };
    if (!addSide(sample.ownFeatures(), 0) ||
        !addSide(sample.opponentFeatures(), opponentFlag)) {
      tooLarge = true;
      break;
    }
  }
  if (tooLarge) return false;
  sampleBegin.push_back(entries.size());
  walkWords(row);
  for (size_t sample = 0; sample < samples.size(); ++sample) {
    const size_t visits = walkVisits(sample);
    totalVisits += visits;
    longestSample = std::max(longestSample, visits);
  }

  numberNodesByVisits();
  findSameWalks();
  store = &samples;
  storeData = samples.data();
  indexedRow = row;
  indexedShape = rowShape(row);
  layOutSamples();

  // Scratch of the passes.
  nodeValues.resize(nodeTotal);
  nodeScratch.resize(nodeTotal);
  netCounts.assign(nodeTotal, 0);
  nodePairs.resize(2 * nodeTotal);
  wordValues.resize(wordForms * words.size());
  valueOut.resize(samples.size());
  slopeOut.resize(samples.size());
  amountIn.resize(2 * samples.size());
  if (laidOutSamples() < sampleCount())
    laneVisits.resize(narrow, chainLanes * longestSample);
  if (workers != nullptr && workers->size() > 1) divideWork();
  if (handsOn()) {
    if (byNodeBegin.empty() || byNodeSamples < sampleCount())
      listVisitsByNode();
    divideBlocks();
  }
  return true;
}

// Numbers the distinct words anew in the order of their walks' lengths
// (found in visitBegin[word + 1], before the walks are laid down), so that
// words whose sums run side by side take about as long; a word's number
// only names it, so nothing else changes.
void WalkIndex::numberWordsByWalkLength() {
  const size_t count = words.size();
  std::vector<uint32_t> order(count);
  for (uint32_t word = 0; word < count; ++word) order[word] = word;
  auto length = [&](uint32_t word) { return visitBegin[word + 1]; };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return length(a) < length(b);
  });
  std::vector<uint32_t> number(count);
  std::vector<uint32_t> sortedWords(count);
  std::vector<uint8_t> sortedKinds(count);
  std::vector<size_t> sortedLengths(count + 1, 0);
  for (uint32_t position = 0; position < count; ++position) {
    const uint32_t word = order[position];
    number[word] = position;
    sortedWords[position] = words[word];
    sortedKinds[position] = wordKinds[word];
    sortedLengths[position + 1] = length(word);
  }
  for (uint32_t& entry : entries) {
    const uint32_t flags = entry & ((1u << wordShift) - 1);
    entry = number[entry >> wordShift] << wordShift | flags;
  }
  words.swap(sortedWords);
  wordKinds.swap(sortedKinds);
  visitBegin.swap(sortedLengths);
}

// Numbers the nodes anew by how often the samples' walks visit them, the
// most visited first (ties in row order). A node's number only names its
// entries in the passes' per-node arrays, so no sum changes.
void WalkIndex::numberNodesByVisits() {
  // Counted part by part of the entries, the parts' counts then added.
  const size_t parts = partCount();
  std::vector<std::vector<size_t>> partVisits(parts);
  forParts(entries.size(), [&](size_t part, ShareRange range) {
    std::vector<size_t>& visits = partVisits[part];
    visits.assign(nodeTotal, 0);
    auto count = [&]<typename Index>(const Index* lists) {
      for (size_t i = range.begin; i < range.end; ++i) {
        const uint32_t word = entries[i] >> wordShift;
        for (size_t v = visitBegin[word]; v < visitBegin[word + 1]; ++v)
          ++visits[lists[v]];
      }
    };
    if (narrow)
      count(wordVisits.data<uint16_t>());
    else
      count(wordVisits.data<uint32_t>());
  });
  std::vector<size_t> visits = std::move(partVisits[0]);
  for (size_t part = 1; part < parts; ++part)
    for (size_t node = 0; node < nodeTotal; ++node)
      visits[node] += partVisits[part][node];
  std::vector<uint32_t> order(nodeTotal);
  for (uint32_t node = 0; node < nodeTotal; ++node) order[node] = node;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return visits[a] > visits[b];
  });
  nodeNumbers.assign(nodeTotal, 0);
  nodeVisits.resize(nodeTotal);
  for (uint32_t number = 0; number < nodeTotal; ++number) {
    nodeNumbers[order[number]] = number;
    nodeVisits[number] = visits[order[number]];
  }
  for (uint16_t& node : wordVisits.narrow)
    node = static_cast<uint16_t>(nodeNumbers[node]);
  for (uint32_t& node : wordVisits.wide) node = nodeNumbers[node];
}

// Finds the samples whose pieces, sides and order are those of an earlier
// sample (a position harvested from several games, most often in the
// opening). Each sample is compared with the first sample of the same hash
// of its walks: the hashes are sorted with the sample numbers, 16 bytes a
// sample, where a hash map would take about three times as much.
void WalkIndex::findSameWalks() {
  const uint32_t walkBits = ~(hitFromClearedFlag | hitAfterPassFlag);
  auto walksOf = [&](size_t sample) {
    return std::span<const uint32_t>(
        entries.data() + sampleBegin[sample],
        sampleBegin[sample + 1] - sampleBegin[sample]);
  };
  struct Hashed {
    uint64_t hash;
    uint32_t sample;
    bool operator<(const Hashed& other) const {
      return hash != other.hash ? hash < other.hash : sample < other.sample;
    }
  };
  std::vector<Hashed> hashes(sampleCount());
  forParts(sampleCount(), [&](size_t, ShareRange range) {
    for (size_t sample = range.begin; sample < range.end; ++sample) {
      uint64_t hash = 1469598103934665603ull;
      for (const uint32_t entry : walksOf(sample))
        hash = (hash ^ (entry & walkBits)) * 1099511628211ull;
      hashes[sample] = Hashed{hash, static_cast<uint32_t>(sample)};
    }
  });
  std::sort(hashes.begin(), hashes.end());
  sameWalksAs.resize(sampleCount());
  size_t first = 0;  // the first of the hash: the one of lowest number
  for (size_t i = 0; i < hashes.size(); ++i) {
    const uint32_t sample = hashes[i].sample;
    sameWalksAs[sample] = sample;
    if (i == 0 || hashes[i].hash != hashes[i - 1].hash) {
      first = i;
      continue;
    }
    const std::span<const uint32_t> mine = walksOf(sample);
    const std::span<const uint32_t> theirs = walksOf(hashes[first].sample);
    if (std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                   [&](uint32_t a, uint32_t b) {
                     return (a & walkBits) == (b & walkBits);
                   }))
      sameWalksAs[sample] = hashes[first].sample;
  }
}

// Copies the walks of the store's first samples end to end, as many as the
// budget holds: the own pieces' in piece order, then the opponent pieces',
// numbered past the own nodes. A sample with an earlier one's walks shares
// them.
void WalkIndex::layOutSamples() {
  const size_t width = narrow ? sizeof(uint16_t) : sizeof(uint32_t);
  // The shares' copy of the layout, made for several workers, takes its
  // half of the budget.
  const size_t budget = workers != nullptr && workers->size() > 1
                            ? sampleLayoutBudget / 2
                            : sampleLayoutBudget;
  size_t count = 0;
  size_t visits = 0;
  for (; count < sampleCount(); ++count) {
    if (sameWalksAs[count] != count) continue;
    const size_t walkLength = walkVisits(count);
    if ((visits + walkLength) * width > budget) break;
    visits += walkLength;
  }
  // Where every sample's walks go, then the copies, part by part of the
  // samples.
  sampleWalks.resize(count);
  size_t at = 0;
  for (size_t sample = 0; sample < count; ++sample) {
    if (sameWalksAs[sample] != sample) {
      sampleWalks[sample] = sampleWalks[sameWalksAs[sample]];
      continue;
    }
    LaidOutWalks walks{at, at, at};
    for (size_t i = sampleBegin[sample]; i < sampleBegin[sample + 1]; ++i) {
      const uint32_t word = entries[i] >> wordShift;
      if ((entries[i] & opponentFlag) == 0)
        walks.ownEnd += visitBegin[word + 1] - visitBegin[word];
      at += visitBegin[word + 1] - visitBegin[word];
    }
    walks.end = at;
    sampleWalks[sample] = walks;
  }
  sampleVisits.resize(narrow, visits);
  auto copy = [&]<typename Index>(Index* out, ShareRange range) {
    const Index* in = wordVisits.data<Index>();
    for (size_t sample = range.begin; sample < range.end; ++sample) {
      if (sameWalksAs[sample] != sample) continue;
      size_t to = sampleWalks[sample].begin;
      for (size_t i = sampleBegin[sample]; i < sampleBegin[sample + 1]; ++i) {
        const uint32_t entry = entries[i];
        const uint32_t word = entry >> wordShift;
        const size_t offset = (entry & opponentFlag) != 0 ? nodeTotal : 0;
        for (size_t v = visitBegin[word]; v < visitBegin[word + 1]; ++v)
          out[to++] = static_cast<Index>(in[v] + offset);
      }
    }
  };
  forParts(count, [&](size_t, ShareRange range) {
    if (narrow)
      copy(sampleVisits.data<uint16_t>(), range);
    else
      copy(sampleVisits.data<uint32_t>(), range);
  });
}

// Runs the lookups of two whole cached passes, the first from cleared
// caches and the second from what the first left, and marks every entry
// that hits in each; then notes what the caches hold after a pass.
void WalkIndex::simulateCaches() {
  if (handsOn()) return simulateCachesAfterRanks();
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

// The lookups of a rank's samples follow those of the ranks before it: a
// pass from cleared caches meets the caches as the ranks before left them,
// a pass after a whole pass meets them as that pass left them and the
// ranks before changed them since. A cache entry holds the word last
// looked up at its index, so those states follow from the word each rank
// looked up last at every index. Every rank's samples are looked up as
// one process looks them up, and every hit is found as it finds it. The
// caches themselves are not filled: on ranks every pass is replayed from
// the walks.
void WalkIndex::simulateCachesAfterRanks() {
  constexpr size_t slots = 2 * PieceKindCount * SumCache::size;
  constexpr uint64_t held = uint64_t{1} << 32;
  auto slotOf = [&](uint32_t entry) {
    const uint32_t number = entry >> wordShift;
    const size_t cache =
        wordKinds[number] + ((entry & opponentFlag) != 0 ? PieceKindCount : 0);
    return cache * SumCache::size + SumCache::indexOf(words[number]);
  };
  // The word this rank looks up last at every index: (slot, word) pairs.
  std::vector<uint64_t> last(slots, 0);
  for (const uint32_t entry : entries)
    last[slotOf(entry)] = held | words[entry >> wordShift];
  std::string mine;
  for (size_t slot = 0; slot < slots; ++slot) {
    if (last[slot] == 0) continue;
    const uint32_t pair[2] = {static_cast<uint32_t>(slot),
                              static_cast<uint32_t>(last[slot])};
    mine.append(reinterpret_cast<const char*>(pair), sizeof pair);
  }
  const std::vector<std::string> everyRank = ranks->gather(mine);
  auto after = [&](std::vector<uint64_t>& state, size_t rank) {
    const std::string& pairs = everyRank[rank];
    for (size_t at = 0; at + 8 <= pairs.size(); at += 8) {
      uint32_t pair[2];
      pairs.copy(reinterpret_cast<char*>(pair), 8, at);
      state[pair[0]] = held | pair[1];
    }
  };
  auto lookUp = [&](std::vector<uint64_t>& state, uint32_t hitFlag) {
    for (uint32_t& entry : entries) {
      const uint32_t word = words[entry >> wordShift];
      uint64_t& slot = state[slotOf(entry)];
      // An empty entry holds word 0, which a lookup of word 0 would match.
      const uint32_t heldWord =
          (slot & held) != 0 ? static_cast<uint32_t>(slot) : 0;
      if (heldWord == word)
        entry |= hitFlag;
      else
        slot = held | word;
    }
  };
  std::vector<uint64_t> state(slots, 0);
  for (size_t rank = 0; rank < ranks->rank; ++rank) after(state, rank);
  lookUp(state, hitFromClearedFlag);
  std::fill(state.begin(), state.end(), 0);
  for (size_t rank = 0; rank < ranks->ranks; ++rank) after(state, rank);
  for (size_t rank = 0; rank < ranks->rank; ++rank) after(state, rank);
  lookUp(state, hitAfterPassFlag);
}

// The blocks of nodes a rank hands on, cut alike on every rank: the row's
// nodes in row order, in blocks of about equal numbers of nodes.
void WalkIndex::divideBlocks() {
  const size_t count =
      std::max<size_t>(1, std::min(nodeTotal, blocksPerRank * ranks->ranks));
  std::vector<uint32_t> inRowOrder(nodeTotal);
  for (size_t node = 0; node < nodeTotal; ++node)
    inRowOrder[node] = nodeNumbers[node];
  blockNodes = std::move(inRowOrder);
  blockCuts.resize(count + 1);
  for (size_t block = 0; block <= count; ++block)
    blockCuts[block] = nodeTotal * block / count;
  blockSums.resize(nodeTotal);
}

// Cuts the samples, the distinct words and the nodes into a few parts per
// worker, lists the visits of the first samples node by node, and deals
// the nodes out into shares for the samples beyond the lists.
void WalkIndex::divideWork() {
  const size_t count = workers->size();
  // A share numbers its walks' visits in 32 bits, and a list by node its
  // samples; an index too large for that keeps its passes on the calling
  // thread, as built for one worker.
  if (wordVisits.size() > UINT32_MAX || sampleCount() > UINT32_MAX / 2) return;
  builtForWorkers = count;

  // Samples and words, in parts of about equal visits.
  const size_t parts = partsPerWorker * count;
  sampleCuts.assign(parts + 1, sampleCount());
  sampleCuts[0] = 0;
  size_t cut = 1;
  size_t running = 0;
  for (size_t sample = 0; sample < sampleCount(); ++sample) {
    while (cut < parts && running * parts >= totalVisits * cut)
      sampleCuts[cut++] = sample;
    running += walkVisits(sample);
  }
  wordCuts.assign(parts + 1, words.size());
  wordCuts[0] = 0;
  const size_t wordVisitTotal = visitBegin[words.size()];
  for (size_t part = 1; part < parts; ++part) {
    const size_t wanted = wordVisitTotal * part / parts;
    wordCuts[part] = static_cast<size_t>(
        std::lower_bound(visitBegin.begin(), visitBegin.end() - 1, wanted) -
        visitBegin.begin());
  }

  listVisitsByNode();
  // The nodes, the most visited first, dealt out to the parts in turn.
  const size_t nodeParts = std::max<size_t>(1, std::min(parts, nodeTotal));
  nodeCuts.assign(nodeParts + 1, 0);
  partNodes.clear();
  partNodes.reserve(nodeTotal);
  for (size_t part = 0; part < nodeParts; ++part) {
    for (size_t number = part; number < nodeTotal; number += nodeParts)
      partNodes.push_back(static_cast<uint32_t>(number));
    nodeCuts[part + 1] = partNodes.size();
  }
  if (byNodeSamples < sampleCount()) {
    divideNodes();
    shareWordWalks();
  }

  if (laidOutSamples() < sampleCount()) {
    workerLaneVisits.resize(count);
    for (NodeList& lanes : workerLaneVisits)
      lanes.resize(narrow, chainLanes * longestSample);
  }
}

void WalkIndex::listVisitsByNode() {
  // The first samples whose visits take at most half the budget, at two
  // bytes a visit.
  const size_t budget = handsOn() ? SIZE_MAX : sampleLayoutBudget / 2;
  size_t count = 0;
  size_t visits = 0;
  for (; count < sampleCount(); ++count) {
    const size_t length = walkVisits(count);
    if ((visits + length) * sizeof(uint16_t) > budget) break;
    visits += length;
  }
  byNodeSamples = count;
  byNodeBegin.assign(nodeTotal + 1, 0);
  byNodeVisits.clear();
  if (count == 0) return;

  // Each part of the samples is read twice: to count the units it gives
  // every node's list, and then to write them in their place. The first
  // visit of a node in a part names its sample in full, so that a part's
  // units do not depend on the parts before it.
  const size_t parts =
      workers != nullptr ? std::min(workers->size(), maximumNodeShares) : 1;
  std::vector<size_t> place(parts * nodeTotal, 0);  // per part and node
  auto scan = [&]<typename Index>(size_t part, bool write) {
    const ShareRange samples = shareOf(count, part, parts);
    size_t* at = place.data() + part * nodeTotal;
    std::vector<uint32_t> before(nodeTotal, UINT32_MAX);
    uint16_t* out = byNodeVisits.data();
    for (size_t sample = samples.begin; sample < samples.end; ++sample) {
      forEachVisit<Index>(sample, [&](size_t node, bool opponent) {
        const uint32_t place = static_cast<uint32_t>(2 * sample + opponent);
        uint32_t& previous = before[node];
        size_t& to = at[node];
        if (previous != UINT32_MAX && place - previous < visitEscape) {
          if (write) out[to] = static_cast<uint16_t>(place - previous);
          to += 1;
        } else {
          if (write) {
            out[to] = visitEscape;
            out[to + 1] = static_cast<uint16_t>(place);
            out[to + 2] = static_cast<uint16_t>(place >> 16);
          }
          to += 3;
        }
        previous = place;
      });
    }
  };
  auto scanPart = [&](size_t part, bool write) {
    narrow ? scan.template operator()<uint16_t>(part, write)
           : scan.template operator()<uint32_t>(part, write);
  };
  forEachPart(parts, [&](size_t, size_t part) { scanPart(part, false); });
  // Every node's list, the parts' units end to end in part order.
  byNodeBegin.assign(nodeTotal + 1, 0);
  size_t total = 0;
  for (size_t node = 0; node < nodeTotal; ++node) {
    byNodeBegin[node] = total;
    for (size_t part = 0; part < parts; ++part) {
      size_t& at = place[part * nodeTotal + node];
      const size_t units = at;
      at = total;
      total += units;
    }
  }
  byNodeBegin[nodeTotal] = total;
  byNodeVisits.resize(total);
  forEachPart(parts, [&](size_t, size_t part) { scanPart(part, true); });
}

// Deals the nodes, the most visited first, each to the share with the
// fewest visits so far.
void WalkIndex::divideNodes() {
  const size_t shareCount =
      std::max<size_t>(1, std::min({sharesPerWorker * workers->size(),
                                    maximumNodeShares, nodeTotal}));
  nodeShares.resize(shareCount);
  shareOfNode.resize(nodeTotal);
  placeInShare.resize(nodeTotal);
  std::vector<size_t> load(shareCount, 0);
  for (uint32_t number = 0; number < nodeTotal; ++number) {
    const size_t share = static_cast<size_t>(
        std::min_element(load.begin(), load.end()) - load.begin());
    load[share] += nodeVisits[number];
    shareOfNode[number] = static_cast<uint32_t>(share);
    placeInShare[number] =
        static_cast<uint32_t>(nodeShares[share].nodes.size());
    nodeShares[share].nodes.push_back(number);
  }
}

// Every share's walks of the words, the workers making one share's after
// another: the visits of its nodes, in walk order, counted first so that
// the list takes just its room.
void WalkIndex::shareWordWalks() {
  forEachPart(nodeShares.size(), [&](size_t, size_t mine) {
    NodeShare& share = nodeShares[mine];
    share.values.resize(share.nodes.size());
    share.netCounts.assign(share.nodes.size(), 0);
    auto divide = [&]<typename Index>(const Index* visits) {
      size_t count = 0;
      for (size_t v = 0; v < wordVisits.size(); ++v)
        count += shareOfNode[visits[v]] == mine;
      share.visitBegin.resize(words.size() + 1);
      share.wordVisits.resize(narrow, count);
      Index* out = share.wordVisits.data<Index>();
      size_t at = 0;
      share.visitBegin[0] = 0;
      for (size_t word = 0; word < words.size(); ++word) {
        for (size_t v = visitBegin[word]; v < visitBegin[word + 1]; ++v)
          if (shareOfNode[visits[v]] == mine)
            out[at++] = static_cast<Index>(placeInShare[visits[v]]);
        share.visitBegin[word + 1] = static_cast<uint32_t>(at);
      }
    };
    if (narrow)
      divide(wordVisits.data<uint16_t>());
    else
      divide(wordVisits.data<uint32_t>());
  });
}

void WalkIndex::release() {
  const size_t budget = sampleLayoutBudget;
  WorkerPool* const team = workers;
  const RankLink* const link = ranks;
  *this = WalkIndex();
  sampleLayoutBudget = budget;
  workers = team;
  ranks = link;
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
         bytes(sampleWalks) + bytes(sameWalksAs) + bytes(sampleBegin) +
         bytes(targets) + bytes(filled) + bytes(nodeNumbers) +
         bytes(nodeValues) + bytes(nodeScratch) + bytes(netCounts) +
         bytes(nodePairs) + bytes(wordValues) + bytes(valueOut) +
         bytes(slopeOut) + bytes(amountIn) + laneVisits.heapBytes() +
         bytes(nodeVisits) + workBytes();
}

size_t WalkIndex::wordBytes() const {
  auto bytes = [](const auto& vector) {
    return vector.capacity() * sizeof(vector[0]);
  };
  return bytes(words) + bytes(wordKinds) + bytes(visitBegin) +
         wordVisits.heapBytes() + bytes(wordValues);
}

size_t WalkIndex::workBytes() const {
  auto bytes = [](const auto& vector) {
    return vector.capacity() * sizeof(vector[0]);
  };
  size_t total = bytes(sampleCuts) + bytes(wordCuts) + bytes(nodeCuts) +
                 bytes(partNodes) + bytes(byNodeVisits) + bytes(byNodeBegin) +
                 bytes(nodeShares) + bytes(shareOfNode) + bytes(placeInShare) +
                 bytes(workerLaneVisits);
  for (const NodeShare& share : nodeShares)
    total += bytes(share.nodes) + bytes(share.visitBegin) +
             share.wordVisits.heapBytes() + bytes(share.values) +
             bytes(share.netCounts);
  for (const NodeList& lanes : workerLaneVisits) total += lanes.heapBytes();
  return total;
}
