// The walks of one sample store over one weight row, made once before the
// row is fitted, and the passes of the fitting replayed from them.
//
// Which nodes a word's walk visits, and in which order, depends on the word
// and the trees, never on the weights. So the walk of every distinct
// (kind, word) of the store is made once, as the list of the nodes it
// visits in walk order, and every sample becomes the list of its pieces'
// walks, own side first. Replaying a list performs the additions the walk
// would perform, in the order it would perform them, so every sum, value
// and gradient comes out bit for bit as the walks give it.
//
// Whether a lookup in the sum caches hits depends only on the sequence of
// words looked up, never on the weights: a pass that starts from cleared
// caches hits and misses at the same pieces in every step, and so does a
// pass that starts from the caches a whole pass left behind (every entry
// then holds the last word of its index in the pass, whatever it held
// before). Both patterns are worked out once here. A miss adds the exact
// tree sum, a hit the sum rounded to single precision, so one sum per
// distinct word and step serves every piece.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "eval/ChainSums.h"
#include "eval/MappedPages.h"
#include "eval/RankLink.h"
#include "eval/Sample.h"
#include "eval/SumCache.h"
#include "eval/WeightTable.h"
#include "eval/WorkerPool.h"

// Node lists of at least this many bytes have pages of their own
// (MappedPages.h): an index is made and released type after type.
constexpr size_t mappedListBytes = size_t{1} << 20;

// Allocates numbers without setting them: a list resized to be written
// whole is not first filled with zeros, so that its pages are first
// touched, side by side, by the workers that write them.
template <typename Number>
struct UnsetNumbers : std::allocator<Number> {
  template <typename Other>
  struct rebind {
    using other = UnsetNumbers<Other>;
  };
  UnsetNumbers() = default;
  template <typename Other>
  UnsetNumbers(const UnsetNumbers<Other>&) {}
  Number* allocate(size_t count) {
    if (count * sizeof(Number) < mappedListBytes)
      return std::allocator<Number>::allocate(count);
    return static_cast<Number*>(mapPages(count * sizeof(Number)));
  }
  void deallocate(Number* numbers, size_t count) {
    if (count * sizeof(Number) < mappedListBytes)
      std::allocator<Number>::deallocate(numbers, count);
    else
      unmapPages(numbers, count * sizeof(Number));
  }
  template <typename Pointer>
  void construct(Pointer* place) {
    ::new (static_cast<void*>(place)) Pointer;
  }
  template <typename Pointer, typename... Arguments>
  void construct(Pointer* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place))
        Pointer(std::forward<Arguments>(arguments)...);
  }
};

// Node numbers, 16 bits each when every number a list holds fits (as in
// nearly every row), 32 bits otherwise.
struct NodeList {
  std::vector<uint16_t, UnsetNumbers<uint16_t>> narrow;
  std::vector<uint32_t, UnsetNumbers<uint32_t>> wide;

  template <typename Index>
  Index* data() {
    if constexpr (sizeof(Index) == sizeof(uint16_t))
      return narrow.data();
    else
      return wide.data();
  }
  template <typename Index>
  const Index* data() const {
    return const_cast<NodeList*>(this)->data<Index>();
  }
  size_t size() const { return narrow.size() + wide.size(); }
  void push(bool isNarrow, size_t number) {
    if (isNarrow)
      narrow.push_back(static_cast<uint16_t>(number));
    else
      wide.push_back(static_cast<uint32_t>(number));
  }
  void resize(bool isNarrow, size_t count) {
    if (isNarrow)
      narrow.resize(count);
    else
      wide.resize(count);
  }
  size_t heapBytes() const {
    return narrow.capacity() * sizeof(uint16_t) +
           wide.capacity() * sizeof(uint32_t);
  }
};

class WalkIndex {
 public:
  // The state of the sum caches when a cached pass begins.
  enum class CacheStart { Cleared, AfterPass };

  // --- Life cycle ------------------------------------------------------
  // Makes the walks of the store's pieces over the row's six trees. False
  // (and no index) when the store is too large to be indexed; the fitting
  // then walks the trees itself.
  bool build(const PatternTree* row, const SampleStore& store);
  void release();
  // True when the index was built from this store over trees shaped as the
  // row's are now (the weights do not matter). The store must not change
  // while its index is in use.
  bool covers(const PatternTree* row, const SampleStore& store) const;
  bool built() const { return store != nullptr; }

  // --- Figures ---------------------------------------------------------
  size_t nodeCount() const { return nodeTotal; }
  size_t sampleCount() const { return targets.size(); }
  size_t distinctWordCount() const { return words.size(); }
  // Visits of all samples' walks together: the work of one full pass.
  size_t visitCount() const { return totalVisits; }
  // Bytes of one node number in the walks: 2, or 4 in a row of more than
  // 32768 nodes.
  size_t nodeNumberBytes() const { return narrow ? 2 : 4; }
  // Bytes the index holds, and of those the sample layout's.
  size_t heapBytes() const;
  size_t laidOutBytes() const;
  // Bytes of the structures that let several workers share the passes.
  size_t workBytes() const;
  // Bytes of the distinct words and their walks, of heapBytes() but not of
  // workBytes(): the part of the index that grows more slowly than the
  // samples, as more samples repeat words already seen.
  size_t wordBytes() const;

  // --- Passes over the samples, in store order ---------------------------
  // The value of every sample as the cached evaluation gives it, from the
  // given cache state, with the row's current weights: values()[s].
  void cachedValues(const PatternTree* row, CacheStart start);
  // Leaves the caches as the last cachedValues pass would have left them.
  void fillCaches(SumCache* const own[], SumCache* const opponent[]) const;
  // For every sample in order, addGradient with the amount set for it.
  void addGradients(PatternTree* row);
  // For every sample in order, evaluateAndCount: values()[s] and the
  // squared net counts added to the preconditioner fields.
  void countValues(PatternTree* row);
  // For every sample, evaluateWithSlope: values()[s] and slopes()[s].
  void valuesAndSlopes(const PatternTree* row);
  // Reads every visit of every sample once and adds its weight up: the
  // least any pass over the samples must do (for benchmarks).
  double visitFloor(const PatternTree* row);

  double target(size_t sample) const { return targets[sample]; }
  const double* values() const { return valueOut.data(); }
  const double* slopes() const { return slopeOut.data(); }
  // The gradient amount of a sample, kept beside its negation (the amount
  // an opponent piece adds).
  void setAmount(size_t sample, double amount) {
    amountIn[2 * sample] = amount;
    amountIn[2 * sample + 1] = -amount;
  }
  double amount(size_t sample) const { return amountIn[2 * sample]; }

  // The largest number of distinct words an index can hold.
  static constexpr size_t maximumWords = size_t{1} << 29;
  // The walks of a store's first samples are also laid out sample by
  // sample, end to end, as far as this many bytes allow: the passes read
  // those as one stream instead of looking every piece's walk up (which
  // takes about 1.6 times as long). With several workers the visits of
  // the first samples are also listed node by node (the lists the
  // gradient and the counts are added from), and the budget is for both:
  // half of it for each.
  static constexpr size_t defaultSampleLayoutBudget = size_t{4} << 30;
  size_t sampleLayoutBudget = defaultSampleLayoutBudget;
  // The samples laid out: the first laidOutSamples() of the store.
  size_t laidOutSamples() const { return sampleWalks.size(); }
  // The samples whose visits are listed node by node: the first
  // listedSamples() of the store (none without several workers).
  size_t listedSamples() const { return byNodeSamples; }

  // --- Workers ---------------------------------------------------------
  // The team the passes of the next index built run on (none, or one of a
  // single worker: every pass runs on the calling thread alone). Like the
  // layout budget it outlives release; the team must outlive the index.
  WorkerPool* workers = nullptr;
  // The workers the index was built for: 1 when its passes run alone.
  size_t workerCount() const { return builtForWorkers; }
  // The most node shares an index keeps for the samples beyond the lists
  // by node: past this many workers the extra ones take part in the
  // passes over samples only.
  static constexpr size_t maximumNodeShares = 64;
  // The work of a pass is cut into more parts than there are workers, and
  // each worker takes the next part left when it has done one: a worker
  // that the system holds back (on a machine busy with other work) then
  // delays the pass by one small part, not by a whole share of it.
  static constexpr size_t partsPerWorker = 8;
  static constexpr size_t sharesPerWorker = 2;

  // --- Ranks -----------------------------------------------------------
  // The other ranks of a learning shared out among processes, for the
  // next index built (none on one process). The store is then this
  // rank's share, and every pass goes on from the ranks before: the sum
  // caches from the lookups of their samples, every node's sums from
  // theirs, handed on block by block of nodes, so that a rank may add the
  // first blocks over its samples while the rank after it adds them over
  // its own. Building is then a step every rank takes together. Every
  // sample's visits are listed node by node (two bytes a visit, whatever
  // the layout budget): ranks are there to spread the memory.
  const RankLink* ranks = nullptr;
  // The blocks of nodes a rank hands on: about this many for every rank.
  static constexpr size_t blocksPerRank = 32;

 private:
  // An entry is one piece of a sample: its distinct word, its side and
  // whether its cache lookup hits from each start state.
  static constexpr uint32_t opponentFlag = 1;
  static constexpr uint32_t hitFromClearedShift = 1;
  static constexpr uint32_t hitAfterPassShift = 2;
  static constexpr uint32_t hitFromClearedFlag = 1u << hitFromClearedShift;
  static constexpr uint32_t hitAfterPassFlag = 1u << hitAfterPassShift;
  static constexpr uint32_t wordShift = 3;
  // The forms of a word's sum a piece can add: own miss, own hit,
  // opponent miss, opponent hit.
  static constexpr size_t wordForms = 4;

  // The entry of a cache that a whole pass leaves filled.
  struct FilledEntry {
    uint32_t cache;  // kind, plus 6 for the opponent caches
    uint32_t index;
    uint32_t word;  // distinct word
  };

  template <typename Index>
  friend struct WalkPasses;
  friend struct ListedVisit;

  // Sums a pass runs side by side.
  static constexpr size_t chainLanes = 4;

  size_t rowShape(const PatternTree* row) const;
  // The index but for its cache lookups; false when it would hold too
  // many words.
  bool makeWalks(const PatternTree* row, const SampleStore& samples);
  // Runs action(node, number) over every node of the row.
  template <typename Row, typename Action>
  void forEachNode(Row* row, Action&& action) const {
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const uint32_t* numbers = nodeNumbers.data() + nodeBase[kind];
      for (auto& node : row[kind]) action(node, *numbers++);
    }
  }
  void walkWords(const PatternTree* row);
  // Runs work(part, range) over consecutive parts of count items, as many
  // as there are workers, side by side, or over all of them as one part
  // without workers.
  size_t partCount() const { return workers != nullptr ? workers->size() : 1; }
  template <typename Work>
  void forParts(size_t count, Work&& work) {
    const size_t parts = partCount();
    forEachPart(parts, [&](size_t, size_t part) {
      work(part, shareOf(count, part, parts));
    });
  }
  // Runs visit(node number, opponent) over the visits of a sample's walks
  // in walk order, own pieces first: from the sample layout when it is
  // laid out, from its pieces' walks otherwise.
  template <typename Index, typename Visit>
  void forEachVisit(size_t sample, Visit&& visit) const {
    if (sample < laidOutSamples()) {
      const Index* visits = sampleVisits.data<Index>();
      const LaidOutWalks& walks = sampleWalks[sample];
      for (size_t v = walks.begin; v < walks.ownEnd; ++v)
        visit(size_t{visits[v]}, false);
      for (size_t v = walks.ownEnd; v < walks.end; ++v)
        visit(size_t{visits[v]} - nodeTotal, true);
      return;
    }
    const Index* visits = wordVisits.data<Index>();
    for (size_t i = sampleBegin[sample]; i < sampleBegin[sample + 1]; ++i) {
      const uint32_t word = entries[i] >> wordShift;
      const bool opponent = (entries[i] & opponentFlag) != 0;
      for (size_t v = visitBegin[word]; v < visitBegin[word + 1]; ++v)
        visit(size_t{visits[v]}, opponent);
    }
  }
  void layOutSamples();
  void numberWordsByWalkLength();
  void numberNodesByVisits();
  void findSameWalks();
  size_t walkVisits(size_t sample) const;
  void gatherWeights(const PatternTree* row);
  void simulateCaches();
  void simulateCachesAfterRanks();
  void divideWork();
  void divideNodes();
  void listVisitsByNode();
  void shareWordWalks();
  bool handsOn() const { return sharedOut(ranks); }
  void divideBlocks();
  // The node sums of a pass over the lists by node, for the nodes of
  // `nodes`, each from its value in sums[node]: the gradient or the
  // squared net counts.
  void listedSums(const uint32_t* nodes, size_t count, bool counts,
                  double* sums) const;
  // The node sums over every rank's samples, from those of the ranks
  // before, handed on block by block; sums[node] holds the start on rank
  // 0 and the sums over all samples afterwards, on every rank.
  void handedSums(bool counts, double* sums);
  // The node sums over the samples beyond the lists by node, share by
  // share of the nodes, each going on from sums[node].
  void sharedSums(bool counts, double* sums);
  bool parallel() const {
    return workers != nullptr && workers->size() > 1 &&
           workers->size() == workerCount();
  }
  // Runs work(worker, part) for every part 0 to count - 1, each worker
  // taking the next part left, or all of them in order without workers.
  template <typename Work>
  void forEachPart(size_t count, Work&& work) {
    if (workers == nullptr || workers->size() == 1) {
      for (size_t part = 0; part < count; ++part) work(size_t{0}, part);
      return;
    }
    workers->forEachPart(count, work);
  }
  void listedGradients(const uint32_t* nodes, size_t count, double* sums) const;
  void listedCounts(const uint32_t* nodes, size_t count, double* sums) const;
  void loadShares(const double* values);
  void storeShares(double* values) const;

  const SampleStore* store = nullptr;
  const Sample* storeData = nullptr;
  const PatternTree* indexedRow = nullptr;
  size_t indexedShape = 0;

  size_t nodeBase[PieceKindCount + 1] = {};  // a kind's first node, in order
  size_t nodeTotal = 0;
  // The number each node of the row has in the walks, kind by kind in
  // array order: the nodes visited most come first, so that the passes'
  // busiest node entries share cache lines.
  std::vector<uint32_t> nodeNumbers;
  std::vector<size_t> nodeVisits;  // per node number: its visits in a pass
  // Node numbers in 16 bits: the row has at most 32768 nodes, so that an
  // opponent's visit, numbered past the own nodes, fits too.
  bool narrow = true;

  std::vector<uint32_t> words;     // per distinct word: the word
  std::vector<uint8_t> wordKinds;  // per distinct word: the kind
  std::vector<size_t> visitBegin;  // per distinct word, then the end
  NodeList wordVisits;             // every distinct word's walk
  std::vector<uint32_t> entries;   // per piece of every sample
  // Per sample, the first sample with the same pieces on the same sides
  // (itself when there is none before it): both have the same walks, so
  // the same uncached value and slope.
  std::vector<uint32_t> sameWalksAs;
  // The sample layout: every laid-out sample's own walks, then its
  // opponent walks numbered from nodeTotal on; a sample with the walks of
  // an earlier one shares that one's.
  struct LaidOutWalks {
    size_t begin;
    size_t ownEnd;
    size_t end;
  };
  NodeList sampleVisits;
  std::vector<LaidOutWalks> sampleWalks;  // per laid-out sample
  std::vector<size_t> sampleBegin;        // per sample, then the end
  std::vector<double> targets;            // in single precision, as read
  std::vector<FilledEntry> filled;
  size_t totalVisits = 0;
  size_t longestSample = 0;  // visits of the sample with the most

  // Scratch of the passes, sized here so that no step allocates.
  std::vector<double> nodeValues;          // per node
  std::vector<double> nodeScratch;         // per node
  std::vector<int32_t> netCounts;          // per node
  std::vector<DoublePair> nodePairs;       // per node, then negated
  std::vector<double> wordValues;          // per distinct word, its forms
  std::vector<double> valueOut, slopeOut;  // per sample
  std::vector<double> amountIn;            // per sample, then negated
  NodeList laneVisits;                     // the chains' walks, per lane

  // The work of several workers (see WalkPasses.cpp for why their sums
  // are those of one). The samples are cut into consecutive parts of
  // about equal visits, a few per worker, and so are the distinct words
  // and the nodes (numbered by their visits, dealt out to the parts in
  // turn, so that every part has nodes of every length). The visits of
  // the first samples are listed node by node: every node's visits in
  // sample order, and within a sample in walk order (all own pieces'
  // before any opponent piece's), as the sums of a node add them. A visit
  // is named by the place of its amount, twice its sample's number plus 1
  // for an opponent piece, which never decreases along a list; it is
  // written as 16 bits, how far that place lies after the visit's before
  // it, or visitEscape, after which two units hold the place itself, low
  // half first (for the first visit of a part of the samples, and past a
  // gap too wide).
  static constexpr uint16_t visitEscape = 0xFFFF;
  size_t builtForWorkers = 1;
  std::vector<size_t> sampleCuts;   // per part, then the end
  std::vector<size_t> wordCuts;     // per part, then the end
  std::vector<uint32_t> partNodes;  // the node numbers, part by part
  std::vector<size_t> nodeCuts;     // per part, in partNodes, then the end
  size_t byNodeSamples = 0;
  std::vector<uint16_t, UnsetNumbers<uint16_t>> byNodeVisits;
  std::vector<size_t> byNodeBegin;  // per node number, then the end
  // The samples beyond the lists by node are added node share by node
  // share: the nodes are dealt out into shares of about equal visits, and
  // each share keeps every distinct word's walk through its own nodes
  // alone, numbered within the share.
  struct NodeShare {
    std::vector<uint32_t> nodes;       // per share node: its number
    std::vector<uint32_t> visitBegin;  // per distinct word, then the end
    NodeList wordVisits;               // share node numbers
    std::vector<double> values;        // per share node: its running sum
    std::vector<int32_t> netCounts;    // per share node
  };
  std::vector<NodeShare> nodeShares;
  // The blocks a rank hands on: the row's nodes in row order (kinds 0 to
  // 5, array order), cut alike on every rank; per block, its nodes'
  // numbers here, and the sums handed on.
  std::vector<uint32_t> blockNodes;
  std::vector<size_t> blockCuts;       // per block, in blockNodes, then the end
  std::vector<double> blockSums;       // as blockNodes
  std::vector<uint32_t> shareOfNode;   // per node number
  std::vector<uint32_t> placeInShare;  // per node number
  std::vector<NodeList> workerLaneVisits;  // per worker, like laneVisits
};
