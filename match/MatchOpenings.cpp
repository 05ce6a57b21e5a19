// The openings of a match (MatchOpenings.h).
#include "match/MatchOpenings.h"

#include <cstdint>

namespace {

uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

Opening randomOpening(uint64_t pair, int plies) {
  uint64_t state = 0x6f70656e696e6773u ^ pair;  // "openings"
  marrowdale::GamePosition position = marrowdale::GamePosition::start();
  Opening opening;
  while (int(opening.moves.size()) < plies) {
    marrowdale::MoveList legal, quiet;
    position.legalMoves(legal);
    for (const marrowdale::Move move : legal) {
      if (position.isCapture(move) || move.isPromotion()) continue;
      position.make(move);
      const bool check = position.inCheck();
      position.unmake();
      if (!check) quiet.add(move);
    }
    if (quiet.empty()) break;
    const marrowdale::Move move =
        quiet[int(splitmix(state) % uint64_t(quiet.size()))];
    position.make(move);
    opening.moves.push_back(move);
  }
  return opening;
}
