// How a learning whose samples are shared out among processes (ranks)
// reaches the other ranks. Every rank holds consecutive samples of every
// store, rank 0 the first ones, and keeps the same trees, weights and
// scratch fields as the others. A sum that one process adds over the
// samples in their order is handed from rank to rank as it is added: each
// rank goes on from the running sum of the ranks before it, over its own
// samples, and hands the sum to the next. So every sum comes out bit for
// bit as one process adds it, and the learning is the same on any number
// of ranks. The program that starts the ranks fills the link in (the
// tool's MPI room); a learning on one process has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct RankLink {
  size_t rank = 0;  // this process, from 0
  size_t ranks = 1;
  // Fills `sums` with the running sums that the rank before handed on
  // under `tag`, waiting for them. Safe on several threads at once.
  std::function<void(std::span<double> sums, int tag)> receive;
  // Hands `sums` on to the next rank under `tag`. Safe on several threads
  // at once.
  std::function<void(std::span<const double> sums, int tag)> send;
  // Gives every rank the `values` that rank `from` holds.
  std::function<void(std::span<double> values, size_t from)> broadcast;
  // Replaces every count by its sum over all ranks.
  std::function<void(std::span<int64_t> counts)> addUp;
  // Every rank's bytes, in rank order, on every rank.
  std::function<std::vector<std::string>(const std::string& bytes)> gather;

  bool first() const { return rank == 0; }
  bool last() const { return rank + 1 == ranks; }
};

// Whether the learning is shared out among more than one rank: a link of
// one rank, or none, is one process.
inline bool sharedOut(const RankLink* link) {
  return link != nullptr && link->ranks > 1;
}

// The tags of the sums handed from rank to rank; a pass of node sums
// takes a tag for each of its blocks of nodes, from nodeSumTags on.
enum RankTag : int {
  errorSumsTag = 1,
  lineSearchTag,
  storeErrorsTag,
  pawnUnitTag,
  nodeSumTags = 64,
};

// Running sums over all samples in sample order, across the ranks: the
// rank before's sums are taken at the start and handed on at the end,
// after which every rank holds the sums over all samples. Without a link
// (one process) nothing happens.
inline void takeSums(const RankLink* link, std::span<double> sums, int tag) {
  if (link != nullptr && !link->first()) link->receive(sums, tag);
}
inline void handOnSums(const RankLink* link, std::span<double> sums, int tag) {
  if (link == nullptr) return;
  if (!link->last()) link->send(sums, tag);
  link->broadcast(sums, link->ranks - 1);
}
// A count over all ranks' samples, which any order adds exactly.
inline int64_t countOverRanks(const RankLink* link, int64_t count) {
  if (link != nullptr) link->addUp(std::span(&count, 1));
  return count;
}

// Thrown on every rank at once when a step that the ranks take together
// failed on one of them (a file it could not read, memory): what failed,
// and on which rank.
struct RankFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every rank learns whether the step failed on any: with a failure on one
// or more ranks, every rank throws RankFailure with the first of them.
// Nothing happens without a link.
inline void agreeOnFailure(const RankLink* link, const std::string& failure) {
  if (!sharedOut(link)) {
    if (!failure.empty()) throw RankFailure(failure);
    return;
  }
  const std::vector<std::string> everyRank = link->gather(failure);
  for (size_t rank = 0; rank < everyRank.size(); ++rank)
    if (!everyRank[rank].empty())
      throw RankFailure("rank " + std::to_string(rank) + ": " +
                        everyRank[rank]);
}
