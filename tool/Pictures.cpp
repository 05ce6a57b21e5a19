// Drawing the pictures: an 8x8 board with white at the bottom, and bars.
#include "tool/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tool/Svg.h"
#include "tool/ToolOutput.h"

namespace {

// Board layout: rank labels on the left, the title above, file labels
// below.
constexpr double squareSize = 64;
constexpr double boardLeft = 28;
constexpr double boardTop = 48;
// 28 + 8 * 64 + 16 = 556 wide; the height below is 48 + 8 * 64 + 52 = 612, whose last 52 hold the
// file labels and the heat map's legend.
constexpr double boardWidth = boardLeft + 8 * squareSize + 16;
constexpr double boardHeight = boardTop + 8 * squareSize + 52;

// The low three bits of a square are its file and the next three its rank: square 12 is file 4,
// rank index 1, which is e2.
double squareX(int32_t square) { return boardLeft + (square & 7) * squareSize; }
double squareY(int32_t square) {
  // SVG's y grows downwards, so the rank is flipped: a1 (square 0) starts at 48 + 7 * 64 = 496 and
  // a8 (square 56) at 48.
  return boardTop + (7 - (square >> 3)) * squareSize;
}

// The coordinates around the board and the title above it.
SvgDocument boardDocument(const std::string& title) {
  SvgDocument svg(boardWidth, boardHeight);
  svg.text(boardWidth / 2, 30, title, 16, "#000000");
  for (int32_t i = 0; i < 8; ++i) {
    svg.text(boardLeft + (i + 0.5) * squareSize, boardTop + 8 * squareSize + 20,
             std::string(1, 'a' + i), 13, "#333333");
    // Rank 1 (i = 0) is centred 7.5 squares below the board's top; the extra 5 lowers the text's
    // baseline so that the digit looks centred.
    svg.text(boardLeft / 2, boardTop + (7.5 - i) * squareSize + 5,
             std::string(1, '1' + i), 13, "#333333");
  }
  return svg;
}

// Three significant digits, what fits on a square; with a sign or not.
std::string shortNumber(double value, bool sign = true) {
  char text[32];
  // 0.12345 becomes "+0.123" and 1234.5 becomes "+1.23e+03", so large values stay short as well.
  std::snprintf(text, sizeof text, sign ? "%+.3g" : "%.3g", value);
  return text;
}

void drawPiece(SvgDocument& svg, const PieceTrace& piece) {
  // Indexed by piece kind, so the letters must keep the order of the kinds, pawn first.
  static constexpr char letters[] = "PNBRQK";
  const double x = squareX(piece.square) + squareSize / 2;
  const double y = squareY(piece.square);
  const bool white = piece.colour == White;
  // The disc covers y + 7 to y + 45 and the number's box y + 48 to y + 62, so both fit the 64-high
  // square without touching.
  svg.circle(x, y + 26, 19, white ? "#ffffff" : "#303030", "#303030");
  svg.text(x, y + 34, std::string(1, letters[piece.kind]), 22,
           white ? "#303030" : "#ffffff");
  const double value = piece.contribution();
  svg.rect(x - 30, y + 48, 60, 14, "#ffffff");
  svg.text(x, y + 59, shortNumber(value), 11,
           value < 0 ? "#b2182b" : "#1a7837");
}

// The largest absolute value among the present, finite ones; 0 for none.
double largestMagnitude(const SquareValues& values) {
  // Infinities are left out because dividing by one would flatten every finite value to 0 on the
  // colour scale.
  double largest = 0.0;
  for (const std::optional<double>& value : values)
    if (value && std::isfinite(*value))
      largest = std::max(largest, std::fabs(*value));
  return largest;
}

}  // namespace

// SVG paints in document order, so all squares are drawn before the first piece; otherwise a later
// square could cover it.
std::string positionPicture(const PositionTrace& trace) {
  SvgDocument svg =
      boardDocument("type " + std::to_string(trace.type) + ", " +
                    (trace.sideToMove == White ? "white" : "black") +
                    " to move: V = " + formatNumber(trace.total));
  for (int32_t square = 0; square < 64; ++square) {
    // a1 has rank and file 0, an even sum, and is dark; h1 has the sum 7 and is light.
    const bool light = ((square >> 3) + (square & 7)) % 2 == 1;
    svg.rect(squareX(square), squareY(square), squareSize, squareSize,
             light ? "#f0d9b5" : "#b58863");
  }
  for (const PieceTrace& piece : trace.pieces) drawPiece(svg, piece);
  return svg.finish();
}

std::string heatMapPicture(const std::string& title,
                           const SquareValues& values) {
  SvgDocument svg = boardDocument(title);
  // The scale needs the largest value of the whole board, so it is found before any square is
  // coloured.
  const double largest = largestMagnitude(values);
  for (int32_t square = 0; square < 64; ++square) {
    const double x = squareX(square);
    const double y = squareY(square);
    const std::optional<double>& value = values[square];
    // A missing value is drawn grey and without a number, which keeps it apart from a real 0,
    // drawn white with its number.
    if (!value) {
      svg.rect(x, y, squareSize, squareSize, "#cccccc", "#999999");
      continue;
    }
    // Finite values are scaled to -1..1: with a largest of 0.5, a value of -0.25 gives -0.5. The
    // test avoids dividing by 0.
    svg.rect(x, y, squareSize, squareSize,
             divergingColour(largest > 0 ? *value / largest : 0.0), "#999999");
    svg.text(x + squareSize / 2, y + squareSize / 2 + 5,
             shortNumber(*value, false), 12, "#000000");
  }
  // Without a value other than 0 there is no scale to show: the board is
  // white (a value that is no number shows as such on its square).
  const bool allZero = std::all_of(
      values.begin(), values.end(),
      [](const std::optional<double>& value) { return !value || *value == 0; });
  std::string legend = allZero ? "every square 0" : "white 0";
  if (largest > 0)
    legend += ", full green " + shortNumber(largest) + ", full red " +
              shortNumber(-largest);
  svg.text(boardWidth / 2, boardHeight - 10, legend, 12, "#333333");
  return svg.finish();
}

std::string barChartPicture(const std::string& title,
                            const std::vector<Bar>& bars) {
  constexpr double labelWidth = 560, halfBar = 160, rowHeight = 24, top = 56;
  const double width = labelWidth + 2 * halfBar + 100;
  // Twenty bars give 56 + 24 * 20 + 24 = 560. At least one row is reserved, so the "no nodes" text
  // has room when there are no bars.
  const double height = top + rowHeight * std::max<size_t>(bars.size(), 1) + 24;
  SvgDocument svg(width, height);
  svg.text(width / 2, 30, title, 16, "#000000");
  const double zero = labelWidth + halfBar;
  double largest = 0.0;
  for (const Bar& bar : bars)
    if (std::isfinite(bar.value))
      largest = std::max(largest, std::fabs(bar.value));
  if (bars.empty()) svg.text(width / 2, top + 16, "no nodes", 13, "#555555");
  for (size_t i = 0; i < bars.size(); ++i) {
    const double y = top + i * rowHeight;
    // A value that is not finite gets a bar of length 0, while the number beside it is still
    // printed from the raw value.
    const double value = std::isfinite(bars[i].value) ? bars[i].value : 0.0;
    const double length =
        largest > 0 ? std::fabs(value) / largest * halfBar : 0;
    svg.text(labelWidth - 8, y + 16, bars[i].label, 11, "#000000", "end");
    // A rectangle grows to the right from its x, so a negative bar starts at its far end. With
    // zero at 720 and a largest of 2, the value -0.5 gives length 40 and a bar from 680 to 720.
    svg.rect(value < 0 ? zero - length : zero, y + 4, length, rowHeight - 8,
             value < 0 ? "#d7191c" : "#1a9641");
    svg.text(zero + halfBar + 8, y + 16, shortNumber(bars[i].value), 11,
             "#000000", "start");
  }
  // Drawn last, so that the zero line stays visible over the ends of the bars.
  svg.line(zero, top, zero, top + rowHeight * std::max<size_t>(bars.size(), 1),
           "#000000");
  return svg.finish();
}
