// The openings of a match (MatchOpenings.h).
#include "match/MatchOpenings.h"

#include <cstdint>
#include <numeric>

namespace {

// Gives each pair of games its opening, from a loaded list or made of random quiet moves. splitmix
// steps the state its caller holds, so equal seeds give the same shuffle and the same random
// lines. After construction nothing changes, and ofPair can be asked for pairs in any order.
uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

Opening randomOpening(uint64_t pair, int plies, uint64_t seed) {
  uint64_t state = 0x6f70656e696e6773u ^ pair;  // "openings"
  state ^= seed * 0xd6e8feb86659fd93u;
  marrowdale::GamePosition position = marrowdale::GamePosition::start();
  Opening opening;
  while (int(opening.moves.size()) < plies) {
    marrowdale::MoveList legal, quiet;
    position.legalMoves(legal);
    for (const marrowdale::Move move : legal) {
      if (position.isCapture(move) || move.isPromotion()) continue;
      position.make(move);
      PlayedGame::Result ignored;
      // Tried on the board: a move that gives check or ends the game is left out.
      const bool usable =
          !position.inCheck() && endByRules(position, ignored).empty();
      position.unmake();
      if (usable) quiet.add(move);
    }
    // With no quiet move left, the opening is shorter than asked.
    if (quiet.empty()) break;
    const marrowdale::Move move =
        quiet[int(splitmix(state) % uint64_t(quiet.size()))];
    position.make(move);
    opening.moves.push_back(move);
  }
  return opening;
}

OpeningSequence::OpeningSequence(std::vector<Opening> fromFile, int plies,
                                 OpeningOrder order)
    : openings(std::move(fromFile)), plies(plies), settings(order) {
  // The parameter hides the member of the same name, hence `this->`.
  this->order.resize(openings.size());
  std::iota(this->order.begin(), this->order.end(), size_t{0});
  if (!order.random) return;
  // Fisher and Yates's shuffle.
  uint64_t state = order.seed ^ 0x73687566666c6564u;  // "shuffled"
  for (size_t i = this->order.size(); i > 1; --i)
    std::swap(this->order[i - 1], this->order[splitmix(state) % i]);
}

Opening OpeningSequence::ofPair(uint64_t pair) const {
  const uint64_t index = settings.start + pair;
  // Tested before the modulo, which needs a list that is not empty. With 10 openings, start 5 and
  // pair 7 give 12 % 10 = 2.
  if (openings.empty()) return randomOpening(index, plies, settings.seed);
  return openings[order[index % openings.size()]];
}
