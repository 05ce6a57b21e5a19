// Many independent sums, each added strictly from left to right, run side
// by side. The additions of one sum wait on one another; those of different
// sums do not, so running several at once hides the latency of each
// addition without changing the order within any sum, and so without
// changing any sum's rounding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

// Two doubles added lane by lane in one instruction: each lane is an
// ordinary double addition, rounded on its own.
using DoublePair = double __attribute__((vector_size(16)));

// A sequence of elements whose terms are summed from the first to the
// last, starting from zero; `id` tells the sum's owner who it is.
template <typename Index>
struct ChainSequence {
  const Index* begin = nullptr;
  const Index* end = nullptr;
  size_t id = 0;
};

// Sums the terms of every sequence the source hands out: term(i) gives the
// value a sequence's element i adds. The source answers
// `bool next(size_t lane, ChainSequence<Index>& sequence)` (false when it
// has no more; a lane keeps one sequence at a time, so a source may build a
// lane's sequence in a buffer of that lane's own) and takes each finished
// sum with `void done(size_t id, Value sum)`.
template <size_t Lanes, typename Value, typename Index, typename Term,
          typename Source>
void runChainSums(Term&& term, Source& source) {
  const Index* at[Lanes];
  const Index* end[Lanes];
  size_t id[Lanes];
  Value sum[Lanes];
  auto start = [&](size_t lane) {
    ChainSequence<Index> sequence;
    if (!source.next(lane, sequence)) return false;
    at[lane] = sequence.begin;
    end[lane] = sequence.end;
    id[lane] = sequence.id;
    sum[lane] = Value{};
    return true;
  };
  // Adds the rest of one lane's sequence on its own.
  auto finish = [&](size_t lane) {
    for (; at[lane] != end[lane]; ++at[lane]) sum[lane] += term(*at[lane]);
    source.done(id[lane], sum[lane]);
  };

  size_t started = 0;
  while (started < Lanes && start(started)) ++started;
  if (started < Lanes) {
    for (size_t lane = 0; lane < started; ++lane) finish(lane);
    return;
  }

  while (true) {
    // Every lane takes as many steps as the shortest has left.
    size_t steps = static_cast<size_t>(end[0] - at[0]);
    for (size_t lane = 1; lane < Lanes; ++lane)
      steps = std::min(steps, static_cast<size_t>(end[lane] - at[lane]));
    [&]<size_t... Lane>(std::index_sequence<Lane...>) {
      Value local[Lanes] = {sum[Lane]...};
      for (size_t step = 0; step < steps; ++step)
        ((local[Lane] += term(at[Lane][step])), ...);
      ((sum[Lane] = local[Lane]), ...);
      ((at[Lane] += steps), ...);
    }
    (std::make_index_sequence<Lanes>());

    // Finished lanes hand their sums over and start again.
    for (size_t lane = 0; lane < Lanes; ++lane) {
      while (at[lane] == end[lane]) {
        source.done(id[lane], sum[lane]);
        if (!start(lane)) {
          for (size_t other = 0; other < Lanes; ++other)
            if (other != lane) finish(other);
          return;
        }
      }
    }
  }
}

// The terms of a table: element i adds table[i].
template <typename Value>
struct TableTerms {
  const Value* table;
  template <typename Index>
  Value operator()(Index i) const {
    return table[i];
  }
};
