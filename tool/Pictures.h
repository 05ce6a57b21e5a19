// The tool's pictures, as SVG documents: a position with what every piece
// adds to the evaluation, a board heat map of a value per square, and a bar
// chart of weights.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tool/PositionTrace.h"

// The position with every piece's contribution to V under it.
std::string positionPicture(const PositionTrace& trace);

// One value per square (none where the piece cannot stand), coloured on a
// diverging scale: white at 0, full green at +M and full red at -M, where
// M is the largest absolute value on the board.
using SquareValues = std::array<std::optional<double>, 64>;
std::string heatMapPicture(const std::string& title,
                           const SquareValues& values);

// Horizontal bars from a zero line, green to the right for positive
// values and red to the left for negative ones, each bar's length in
// proportion to the largest absolute value.
struct Bar {
  std::string label;
  double value;
};
std::string barChartPicture(const std::string& title,
                            const std::vector<Bar>& bars);
