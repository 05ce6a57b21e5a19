// The fitting's passes over a store, replayed from its walk index. Every
// sum is added in the order the walks add it: sample by sample, piece by
// piece (own side first), node by node in walk order. Only sums that are
// independent of one another are interleaved.

#include <algorithm>
#include <bit>

#include "eval/WalkIndex.h"

// How many pieces ahead a pass asks for the nodes of a piece's walk when
// it looks every walk up.
constexpr size_t piecesAhead = 8;
constexpr size_t cacheLine = 64;

template <typename Index>
struct WalkPasses {
  static const Index* wordVisits(const WalkIndex& index) {
    return index.wordVisits.template data<Index>();
  }

  // Asks for every cache line of the walk of an entry's word.
  static void prefetchWalk(const WalkIndex& index, uint32_t entry) {
    const uint32_t word = entry >> WalkIndex::wordShift;
    const char* first = reinterpret_cast<const char*>(wordVisits(index) +
                                                      index.visitBegin[word]);
    const char* last = reinterpret_cast<const char*>(
        wordVisits(index) + index.visitBegin[word + 1]);
    for (const char* line = first; line < last; line += cacheLine)
      __builtin_prefetch(line);
  }

  // Hands the walks of a sample's pieces to run(begin, end, opponent,
  // offset) in piece order, own side first: one run per piece, or one per
  // side in the sample layout, where an opponent's node numbers carry the
  // offset nodeTotal.
  template <typename Run>
  static void forEachRun(const WalkIndex& index, size_t sample, Run&& run) {
    if (sample < index.laidOutSamples()) {
      const Index* visits = index.sampleVisits.template data<Index>();
      const WalkIndex::LaidOutWalks& walks = index.sampleWalks[sample];
      run(visits + walks.begin, visits + walks.ownEnd, false, size_t{0});
      run(visits + walks.ownEnd, visits + walks.end, true, index.nodeTotal);
      return;
    }
    const Index* visits = wordVisits(index);
    const size_t last = index.sampleBegin[sample + 1];
    for (size_t i = index.sampleBegin[sample]; i < last; ++i) {
      if (i + piecesAhead < index.entries.size())
        prefetchWalk(index, index.entries[i + piecesAhead]);
      const uint32_t entry = index.entries[i];
      const uint32_t word = entry >> WalkIndex::wordShift;
      run(visits + index.visitBegin[word], visits + index.visitBegin[word + 1],
          (entry & WalkIndex::opponentFlag) != 0, size_t{0});
    }
  }

  // Every distinct word's tree sum with the current weights, each added in
  // walk order, and the four forms a piece adds: the sum and its single
  // precision form, for an own piece and an opponent piece (whose cache
  // folds the side in: the walk adds negated weights from 0.0, which gives
  // 0.0 - sum exactly). The words' sums run side by side; words are
  // numbered by the length of their walks, so neighbours take as long.
  static void wordValues(WalkIndex& index, size_t first, size_t last) {
    struct Words {
      const Index* visits;
      const size_t* begin;
      double* values;
      size_t count;
      size_t nextWord = 0;
      bool next(size_t, ChainSequence<Index>& sequence) {
        if (nextWord == count) return false;
        sequence = {visits + begin[nextWord], visits + begin[nextWord + 1],
                    nextWord};
        ++nextWord;
        return true;
      }
      void done(size_t word, double sum) {
        double* forms = values + WalkIndex::wordForms * word;
        const double opponent = 0.0 - sum;
        forms[0] = sum;
        forms[1] = static_cast<float>(sum);
        forms[2] = opponent;
        forms[3] = static_cast<float>(opponent);
      }
    } source{wordVisits(index), index.visitBegin.data(),
             index.wordValues.data(), last, first};
    runChainSums<8, double, Index>(TableTerms<double>{index.nodeValues.data()},
                                   source);
  }

  // For every sample in order, its amount added to the gradient of every
  // node its own pieces' walks visit and taken from every node its
  // opponent pieces' walks visit, piece by piece in walk order.
  static void addGradients(WalkIndex& index, double* gradients) {
    for (size_t sample = 0; sample < index.sampleCount(); ++sample) {
      const double amount = index.amount(sample);
      forEachRun(index, sample,
                 [&](const Index* node, const Index* end, bool opponent,
                     size_t offset) {
                   // Taking an amount away is adding its negation, to the
                   // last bit. Four visits a round, each added in turn
                   // (a round may visit a node twice).
                   const double signedAmount = opponent ? -amount : amount;
                   for (; end - node >= 4; node += 4) {
                     gradients[node[0] - offset] += signedAmount;
                     gradients[node[1] - offset] += signedAmount;
                     gradients[node[2] - offset] += signedAmount;
                     gradients[node[3] - offset] += signedAmount;
                   }
                   for (; node != end; ++node)
                     gradients[*node - offset] += signedAmount;
                 });
    }
  }

  // evaluateAndCount for every sample in order: the uncached value and, per
  // node, the square of its net count added at the node's first visit.
  static void countValues(WalkIndex& index, double* preconditioners) {
    const double* weights = index.nodeValues.data();
    int32_t* net = index.netCounts.data();
    for (size_t sample = 0; sample < index.sampleCount(); ++sample) {
      double value = 0.0;
      forEachRun(index, sample,
                 [&](const Index* node, const Index* end, bool opponent,
                     size_t offset) {
                   for (; node != end; ++node) {
                     const size_t at = *node - offset;
                     if (opponent) {
                       value -= weights[at];
                       net[at] -= 1;
                     } else {
                       value += weights[at];
                       net[at] += 1;
                     }
                   }
                 });
      forEachRun(index, sample,
                 [&](const Index* node, const Index* end, bool, size_t offset) {
                   for (; node != end; ++node) {
                     int32_t& count = net[*node - offset];
                     if (count != 0) {
                       const int64_t wide = count;
                       preconditioners[*node - offset] +=
                           static_cast<double>(wide * wide);
                     }
                     count = 0;
                   }
                 });
      index.valueOut[sample] = value;
    }
  }

  // The uncached value of the samples first to last - 1, each added in
  // walk order: the value evaluateAndCount gives.
  static void plainValues(WalkIndex& index, size_t first, size_t last) {
    const double* weights = index.nodeValues.data();
    for (size_t sample = first; sample < last; ++sample) {
      double value = 0.0;
      forEachRun(index, sample,
                 [&](const Index* node, const Index* end, bool opponent,
                     size_t offset) {
                   for (; node != end; ++node) {
                     if (opponent)
                       value -= weights[*node - offset];
                     else
                       value += weights[*node - offset];
                   }
                 });
      index.valueOut[sample] = value;
    }
  }

  // Hands the visits of a sample's walks that fall on the share's nodes
  // to run(begin, end, opponent) in walk order, own side first, one run per
  // piece.
  template <typename Run>
  static void forEachShareRun(const WalkIndex& index,
                              const WalkIndex::NodeShare& share, size_t sample,
                              Run&& run) {
    const Index* visits = share.wordVisits.template data<Index>();
    const uint32_t* begin = share.visitBegin.data();
    const size_t last = index.sampleBegin[sample + 1];
    for (size_t i = index.sampleBegin[sample]; i < last; ++i) {
      const uint32_t entry = index.entries[i];
      const uint32_t word = entry >> WalkIndex::wordShift;
      run(visits + begin[word], visits + begin[word + 1],
          (entry & WalkIndex::opponentFlag) != 0);
    }
  }

  // Runs visit(share node, opponent) over the visits of every piece of
  // the sample, in piece order, that fall on the share's nodes.
  template <typename Visit>
  static void forEachShareVisit(const WalkIndex& index,
                                const WalkIndex::NodeShare& share,
                                size_t sample, Visit&& visit) {
    forEachShareRun(index, share, sample,
                    [&](const Index* node, const Index* end, bool opponent) {
                      for (; node != end; ++node) visit(*node, opponent);
                    });
  }

  // addGradients over the nodes of one share, for the samples beyond the
  // lists by node: every sample in order, and within it every visit of the
  // share's nodes in walk order.
  static void shareGradients(const WalkIndex& index,
                             WalkIndex::NodeShare& share) {
    double* gradients = share.values.data();
    for (size_t sample = index.listedSamples(); sample < index.sampleCount();
         ++sample) {
      const double amount = index.amount(sample);
      forEachShareRun(index, share, sample,
                      [&](const Index* node, const Index* end, bool opponent) {
                        const double signedAmount = opponent ? -amount : amount;
                        for (; end - node >= 4; node += 4) {
                          gradients[node[0]] += signedAmount;
                          gradients[node[1]] += signedAmount;
                          gradients[node[2]] += signedAmount;
                          gradients[node[3]] += signedAmount;
                        }
                        for (; node != end; ++node)
                          gradients[*node] += signedAmount;
                      });
    }
  }

  // The squared net counts of evaluateAndCount over the nodes of one
  // share, sample by sample in order, for the samples beyond the lists by
  // node.
  static void shareCounts(const WalkIndex& index, WalkIndex::NodeShare& share) {
    double* preconditioners = share.values.data();
    int32_t* net = share.netCounts.data();
    for (size_t sample = index.listedSamples(); sample < index.sampleCount();
         ++sample) {
      forEachShareVisit(index, share, sample, [&](Index node, bool opponent) {
        net[node] += opponent ? -1 : 1;
      });
      forEachShareVisit(index, share, sample, [&](Index node, bool) {
        int32_t& count = net[node];
        if (count != 0) {
          const int64_t wide = count;
          preconditioners[node] += static_cast<double>(wide * wide);
        }
        count = 0;
      });
    }
  }

  // evaluateWithSlope for every sample: the value and slope of several
  // samples run side by side, each pair of sums in its own walk order, over
  // node pairs whose second half is negated for the opponent's pieces.
  // Without the sample layout each lane first lays its sample's walks out
  // in a buffer of its own.
  static void valuesAndSlopes(WalkIndex& index) {
    valuesAndSlopes(index, 0, index.sampleCount(),
                    index.laneVisits.template data<Index>());
    sharedValuesAndSlopes(index);
  }
  // Those of the samples first to last - 1, lanes laying their walks out
  // in laneBuffer when needed.
  static void valuesAndSlopes(WalkIndex& index, size_t first, size_t last,
                              Index* laneBuffer) {
    struct Samples {
      WalkIndex& index;
      size_t nextSample;
      size_t lastSample;
      Index* laneBuffer;
      bool next(size_t lane, ChainSequence<Index>& sequence) {
        // A sample with an earlier one's walks takes that one's sums.
        while (nextSample < lastSample &&
               index.sameWalksAs[nextSample] != nextSample)
          ++nextSample;
        if (nextSample == lastSample) return false;
        sequence.id = nextSample;
        if (nextSample < index.laidOutSamples()) {
          const Index* visits = index.sampleVisits.template data<Index>();
          const WalkIndex::LaidOutWalks& walks = index.sampleWalks[nextSample];
          sequence.begin = visits + walks.begin;
          sequence.end = visits + walks.end;
          ++nextSample;
          return true;
        }
        Index* out = laneBuffer + lane * index.longestSample;
        sequence.begin = out;
        forEachRun(
            index, nextSample++,
            [&](const Index* node, const Index* end, bool opponent, size_t) {
              const size_t half = opponent ? index.nodeTotal : 0;
              for (; node != end; ++node)
                *out++ = static_cast<Index>(*node + half);
            });
        sequence.end = out;
        return true;
      }
      void done(size_t sample, DoublePair sums) {
        index.valueOut[sample] = sums[0];
        index.slopeOut[sample] = sums[1];
      }
    } source{index, first, last, laneBuffer};
    runChainSums<WalkIndex::chainLanes, DoublePair, Index>(
        TableTerms<DoublePair>{index.nodePairs.data()}, source);
  }
  // Samples with an earlier one's walks take that one's value and slope.
  static void sharedValuesAndSlopes(WalkIndex& index) {
    for (size_t sample = 0; sample < index.sampleCount(); ++sample) {
      const size_t same = index.sameWalksAs[sample];
      index.valueOut[sample] = index.valueOut[same];
      index.slopeOut[sample] = index.slopeOut[same];
    }
  }

  // Every visit of every sample read once, its weight added into one of
  // four running sums.
  static double visitFloor(const WalkIndex& index) {
    const double* weights = index.nodeValues.data();
    double sums[4] = {};
    for (size_t sample = 0; sample < index.sampleCount(); ++sample) {
      forEachRun(index, sample,
                 [&](const Index* node, const Index* end, bool, size_t offset) {
                   for (; node + 4 <= end; node += 4) {
                     sums[0] += weights[node[0] - offset];
                     sums[1] += weights[node[1] - offset];
                     sums[2] += weights[node[2] - offset];
                     sums[3] += weights[node[3] - offset];
                   }
                   for (; node != end; ++node)
                     sums[0] += weights[*node - offset];
                 });
    }
    return sums[0] + sums[1] + sums[2] + sums[3];
  }
};

// --- The lists by node -------------------------------------------------------

// Reads a node's list by node visit by visit: the place of each visit's
// amount (twice its sample's number, plus 1 for an opponent piece).
struct ListedVisit {
  const uint16_t* at;
  uint32_t place = 0;

  void next() {
    const uint16_t unit = *at++;
    if (unit == WalkIndex::visitEscape) [[unlikely]] {
      place = uint32_t{at[0]} | uint32_t{at[1]} << 16;
      at += 2;
      return;
    }
    place += unit;
  }
};

// The gradient sums of the `count` nodes of `nodes` over the listed
// samples, each from the value in sums[node]: every visit adds its amount,
// in the list's order, which is the order of the samples and of the walks.
// The sums of several nodes run side by side, each added on its own; a
// lane whose node is done takes the next one.
void WalkIndex::listedGradients(const uint32_t* nodes, size_t count,
                                double* sums) const {
  constexpr size_t lanes = 4;
  const uint16_t* visits = byNodeVisits.data();
  const double* amounts = amountIn.data();
  struct Lane {
    ListedVisit visit;
    const uint16_t* end;
    double sum;
    uint32_t node;
  };
  Lane lane[lanes];
  size_t next = 0;
  auto take = [&](Lane& one) {
    while (next < count) {
      const uint32_t node = nodes[next++];
      if (byNodeBegin[node] == byNodeBegin[node + 1]) continue;
      one = Lane{ListedVisit{visits + byNodeBegin[node]},
                 visits + byNodeBegin[node + 1], sums[node], node};
      return true;
    }
    return false;
  };
  auto step = [&](Lane& one) {
    one.visit.next();
    one.sum += amounts[one.visit.place];
  };
  size_t active = 0;
  while (active < lanes && take(lane[active])) ++active;
  while (active > 0) {
    // Every lane takes as many visits as the shortest is sure to have left
    // (a visit takes one unit, or three).
    size_t steps = SIZE_MAX;
    for (size_t l = 0; l < active; ++l)
      steps =
          std::min(steps, static_cast<size_t>(lane[l].end - lane[l].visit.at));
    steps /= 3;
    switch (active) {
      case 4:
        for (size_t i = 0; i < steps; ++i) {
          step(lane[0]);
          step(lane[1]);
          step(lane[2]);
          step(lane[3]);
        }
        break;
      case 3:
        for (size_t i = 0; i < steps; ++i) {
          step(lane[0]);
          step(lane[1]);
          step(lane[2]);
        }
        break;
      case 2:
        for (size_t i = 0; i < steps; ++i) {
          step(lane[0]);
          step(lane[1]);
        }
        break;
      default:
        for (size_t i = 0; i < steps; ++i) step(lane[0]);
        break;
    }
    // A lane near its end finishes on its own and takes the next node, or
    // leaves.
    for (size_t l = 0; l < active;) {
      Lane& one = lane[l];
      if (one.end - one.visit.at >= 3) {
        ++l;
        continue;
      }
      while (one.visit.at != one.end) step(one);
      sums[one.node] = one.sum;
      if (take(one)) {
        ++l;
        continue;
      }
      one = lane[--active];
    }
  }
}

// The squared net counts of the `count` nodes of `nodes` over the listed
// samples, added to sums[node] sample by sample: a sample's net count is
// its own visits less its opponent visits.
void WalkIndex::listedCounts(const uint32_t* nodes, size_t count,
                             double* sums) const {
  const uint16_t* visits = byNodeVisits.data();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t n = nodes[i];
    ListedVisit visit{visits + byNodeBegin[n]};
    const uint16_t* end = visits + byNodeBegin[n + 1];
    double sum = sums[n];
    int64_t net = 0;
    uint32_t sample = UINT32_MAX;
    while (visit.at != end) {
      visit.next();
      if (visit.place / 2 != sample) {
        if (net != 0) sum += static_cast<double>(net * net);
        net = 0;
        sample = visit.place / 2;
      }
      net += visit.place % 2 == 1 ? -1 : 1;
    }
    if (net != 0) sum += static_cast<double>(net * net);
    sums[n] = sum;
  }
}

void WalkIndex::gatherWeights(const PatternTree* row) {
  forEachNode(row, [&](const WeightNode& node, size_t number) {
    nodeValues[number] = node.weight;
  });
}

// --- Passes on several workers --------------------------------------------
//
// Why several workers give the bits of one. Every number a pass produces is
// one chain of additions, and a chain gives the same bits whatever runs
// beside it as long as its own terms are added in its own order from the
// same start. So the work is split only where chains are independent, and
// every chain is kept whole on one worker, or handed whole from one to the
// next:
//   - a sample's value, and its value and slope, are chains over the
//     sample's own walks: the samples are cut into consecutive parts, and
//     each worker adds its samples' chains as one worker would (the same
//     code, the same lanes);
//   - a distinct word's tree sum is a chain over its walk: the words are
//     cut into parts the same way;
//   - a node's gradient and preconditioner are chains over all samples,
//     one term per visit, in sample order and within a sample in walk
//     order. Cutting the samples would split those chains into partial
//     sums and change their rounding, so here the nodes are split instead:
//     the visits of the first samples are listed node by node, each node's
//     in the order its chain adds them, and the nodes are cut into parts,
//     each worker adding the whole chains of the nodes of its part over
//     those samples. A chain then goes on, from the sum it reached, over
//     the samples beyond the lists: there the nodes are dealt out into
//     shares, each share's worker going through those samples in order and
//     adding every visit of its nodes, keeping the visits of each word's
//     walk that fall on its nodes in walk order. Either way a node's chain
//     is exactly its chain on one worker, only without the other nodes'
//     terms in between;
//   - the sums over all samples (the errors, A and B of the line search,
//     the hits) are added by the caller from the per-sample values, in
//     sample order, on one thread; the sums over the nodes likewise.
// How the work is cut (how many workers, where the cuts fall, how many
// samples are listed, which share a node is in) decides who adds a chain
// and where it goes on, never what it adds or in which order, so the bits
// are those of any other count. Each worker adds into entries of its own
// nodes.

void WalkIndex::loadShares(const double* values) {
  for (uint32_t number = 0; number < nodeTotal; ++number)
    nodeShares[shareOfNode[number]].values[placeInShare[number]] =
        values[number];
}

void WalkIndex::storeShares(double* values) const {
  for (uint32_t number = 0; number < nodeTotal; ++number)
    values[number] =
        nodeShares[shareOfNode[number]].values[placeInShare[number]];
}

void WalkIndex::cachedValues(const PatternTree* row, CacheStart start) {
  gatherWeights(row);
  // Every piece adds the form of its word's sum that its side and its
  // lookup from this start give: the exact sum on a miss, the single
  // precision one on a hit.
  const uint32_t hitShift =
      start == CacheStart::Cleared ? hitFromClearedShift : hitAfterPassShift;
  auto sampleValues = [&, hitShift](size_t first, size_t last) {
    const double* forms = wordValues.data();
    for (size_t sample = first; sample < last; ++sample) {
      double value = 0.0;
      const size_t end = sampleBegin[sample + 1];
      for (size_t i = sampleBegin[sample]; i < end; ++i) {
        const uint32_t entry = entries[i];
        value += forms[wordForms * (entry >> wordShift) +
                       2 * (entry & opponentFlag) + ((entry >> hitShift) & 1)];
      }
      valueOut[sample] = value;
    }
  };
  if (!parallel()) {
    if (narrow)
      WalkPasses<uint16_t>::wordValues(*this, 0, words.size());
    else
      WalkPasses<uint32_t>::wordValues(*this, 0, words.size());
    sampleValues(0, sampleCount());
    return;
  }
  forEachPart(wordCuts.size() - 1, [&](size_t, size_t part) {
    narrow ? WalkPasses<uint16_t>::wordValues(*this, wordCuts[part],
                                              wordCuts[part + 1])
           : WalkPasses<uint32_t>::wordValues(*this, wordCuts[part],
                                              wordCuts[part + 1]);
  });
  forEachPart(sampleCuts.size() - 1, [&](size_t, size_t part) {
    sampleValues(sampleCuts[part], sampleCuts[part + 1]);
  });
}

void WalkIndex::fillCaches(SumCache* const own[],
                           SumCache* const opponent[]) const {
  for (const FilledEntry& entry : filled) {
    const double* forms = wordValues.data() + wordForms * entry.word;
    const bool isOpponent = entry.cache >= PieceKindCount;
    SumCache* cache =
        isOpponent ? opponent[entry.cache - PieceKindCount] : own[entry.cache];
    cache->entries[entry.index] = {
        words[entry.word], static_cast<float>(forms[isOpponent ? 3 : 1])};
  }
}

void WalkIndex::listedSums(const uint32_t* nodes, size_t count, bool counts,
                           double* sums) const {
  if (counts)
    listedCounts(nodes, count, sums);
  else
    listedGradients(nodes, count, sums);
}

// Ranks hand every node's sum on, block by block: a rank's workers take
// the blocks in order, each waiting for its block from the rank before,
// adding it over this rank's samples and handing it to the rank after.
// The last rank's sums are every rank's then.
void WalkIndex::handedSums(bool counts, double* sums) {
  const size_t blocks = blockCuts.size() - 1;
  forEachPart(blocks, [&](size_t, size_t block) {
    const size_t first = blockCuts[block];
    const size_t count = blockCuts[block + 1] - first;
    const uint32_t* nodes = blockNodes.data() + first;
    const std::span<double> handed(blockSums.data() + first, count);
    const int tag = nodeSumTags + static_cast<int>(block);
    if (!ranks->first()) {
      ranks->receive(handed, tag);
      for (size_t i = 0; i < count; ++i) sums[nodes[i]] = handed[i];
    }
    listedSums(nodes, count, counts, sums);
    for (size_t i = 0; i < count; ++i) handed[i] = sums[nodes[i]];
    if (!ranks->last()) ranks->send(handed, tag);
  });
  ranks->broadcast(blockSums, ranks->ranks - 1);
  for (size_t i = 0; i < nodeTotal; ++i) sums[blockNodes[i]] = blockSums[i];
}

void WalkIndex::sharedSums(bool counts, double* sums) {
  loadShares(sums);
  forEachPart(nodeShares.size(), [&](size_t, size_t share) {
    NodeShare& mine = nodeShares[share];
    if (narrow)
      counts ? WalkPasses<uint16_t>::shareCounts(*this, mine)
             : WalkPasses<uint16_t>::shareGradients(*this, mine);
    else
      counts ? WalkPasses<uint32_t>::shareCounts(*this, mine)
             : WalkPasses<uint32_t>::shareGradients(*this, mine);
  });
  storeShares(sums);
}

void WalkIndex::addGradients(PatternTree* row) {
  forEachNode(row, [&](const WeightNode& node, size_t number) {
    nodeValues[number] = node.gradient;
  });
  if (handsOn()) {
    handedSums(false, nodeValues.data());
  } else if (parallel()) {
    // The chains over the listed samples, then on over the others.
    if (listedSamples() > 0)
      forEachPart(nodeCuts.size() - 1, [&](size_t, size_t part) {
        listedGradients(partNodes.data() + nodeCuts[part],
                        nodeCuts[part + 1] - nodeCuts[part], nodeValues.data());
      });
    if (listedSamples() < sampleCount()) sharedSums(false, nodeValues.data());
  } else {
    narrow ? WalkPasses<uint16_t>::addGradients(*this, nodeValues.data())
           : WalkPasses<uint32_t>::addGradients(*this, nodeValues.data());
  }
  forEachNode(row, [&](WeightNode& node, size_t number) {
    node.gradient = nodeValues[number];
  });
}

void WalkIndex::countValues(PatternTree* row) {
  gatherWeights(row);
  std::vector<double>& preconditioners = nodeScratch;
  forEachNode(row, [&](const WeightNode& node, size_t number) {
    preconditioners[number] = node.preconditioner;
  });
  if (handsOn()) {
    if (parallel())
      forEachPart(sampleCuts.size() - 1, [&](size_t, size_t part) {
        narrow ? WalkPasses<uint16_t>::plainValues(*this, sampleCuts[part],
                                                   sampleCuts[part + 1])
               : WalkPasses<uint32_t>::plainValues(*this, sampleCuts[part],
                                                   sampleCuts[part + 1]);
      });
    else
      narrow ? WalkPasses<uint16_t>::plainValues(*this, 0, sampleCount())
             : WalkPasses<uint32_t>::plainValues(*this, 0, sampleCount());
    handedSums(true, preconditioners.data());
  } else if (parallel()) {
    // The samples' values and the counts over the listed samples, as parts
    // of one list; then the counts go on over the others.
    const size_t sampleParts = sampleCuts.size() - 1;
    const size_t nodeParts = listedSamples() > 0 ? nodeCuts.size() - 1 : 0;
    forEachPart(sampleParts + nodeParts, [&](size_t, size_t part) {
      if (part >= sampleParts) {
        const size_t nodePart = part - sampleParts;
        listedCounts(partNodes.data() + nodeCuts[nodePart],
                     nodeCuts[nodePart + 1] - nodeCuts[nodePart],
                     preconditioners.data());
        return;
      }
      const size_t first = sampleCuts[part];
      const size_t last = sampleCuts[part + 1];
      if (narrow)
        WalkPasses<uint16_t>::plainValues(*this, first, last);
      else
        WalkPasses<uint32_t>::plainValues(*this, first, last);
    });
    if (listedSamples() < sampleCount())
      sharedSums(true, preconditioners.data());
  } else {
    narrow ? WalkPasses<uint16_t>::countValues(*this, preconditioners.data())
           : WalkPasses<uint32_t>::countValues(*this, preconditioners.data());
  }
  forEachNode(row, [&](WeightNode& node, size_t number) {
    node.preconditioner = preconditioners[number];
  });
}

void WalkIndex::valuesAndSlopes(const PatternTree* row) {
  forEachNode(row, [&](const WeightNode& node, size_t number) {
    const double weight = node.weight;
    const double slope = node.preconditioner * node.gradient;
    nodePairs[number] = DoublePair{weight, slope};
    nodePairs[nodeTotal + number] = DoublePair{-weight, -slope};
  });
  if (!parallel()) {
    narrow ? WalkPasses<uint16_t>::valuesAndSlopes(*this)
           : WalkPasses<uint32_t>::valuesAndSlopes(*this);
    return;
  }
  forEachPart(sampleCuts.size() - 1, [&](size_t worker, size_t part) {
    const size_t first = sampleCuts[part];
    const size_t last = sampleCuts[part + 1];
    NodeList* lanes =
        workerLaneVisits.empty() ? &laneVisits : &workerLaneVisits[worker];
    if (narrow)
      WalkPasses<uint16_t>::valuesAndSlopes(*this, first, last,
                                            lanes->data<uint16_t>());
    else
      WalkPasses<uint32_t>::valuesAndSlopes(*this, first, last,
                                            lanes->data<uint32_t>());
  });
  narrow ? WalkPasses<uint16_t>::sharedValuesAndSlopes(*this)
         : WalkPasses<uint32_t>::sharedValuesAndSlopes(*this);
}

double WalkIndex::visitFloor(const PatternTree* row) {
  gatherWeights(row);
  return narrow ? WalkPasses<uint16_t>::visitFloor(*this)
                : WalkPasses<uint32_t>::visitFloor(*this);
}
