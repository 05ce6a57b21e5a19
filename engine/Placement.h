// What the configuration words of a position are computed from: each
// colour's pieces by kind as sets of squares, where each piece stands in
// the order V adds its sum, and the castled kings. A Position and a
// GamePosition each lay out their pieces so and share one computation of
// the type and the words.
#pragma once

#include <array>
#include <cstdint>

#include "SquareSets.h"
#include "marrowdale/Evaluation.h"

namespace marrowdale::words {

// Each colour's pieces of each kind, by colour and kind.
using PieceSets = std::array<std::array<tables::SquareSet, KindCount>, 2>;

struct Placement {
  Colour mover = White;
  PieceSets sets{};
  // The place in the description's order of the piece on each square;
  // read only for occupied squares.
  uint8_t at[64];
  bool castled[2] = {};  // by colour
};

// The position type of the placement's material.
int typeOf(const PieceSets& sets);

// Fills in the type and the words of a description whose pieces and
// counts are already laid out in the placement's order.
void describeInto(const Placement& placement, Description& description);

}  // namespace marrowdale::words
