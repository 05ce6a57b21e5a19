// SVG text: every number with a few decimals, every text escaped.
#include "tool/Svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Builds an SVG drawing as one growing string and computes fill colours for it. The constructor
// starts the body with a white background, each drawing call appends one element, and finish wraps
// the result in the XML header and root element. Later elements paint over earlier ones, so the
// order of calls is the stacking order. Coordinates and sizes are rounded to two decimals on the
// way in.
static std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

static std::string escaped(const std::string& text) {
  std::string out;
  // One pass over the input, so the ampersand of an entity just added is not escaped again: a<b
  // becomes a&lt;b.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SvgDocument::SvgDocument(double width, double height)
    : width(width), height(height) {
  // Must come first in the body, or it would cover the shapes.
  rect(0, 0, width, height, "#ffffff");
}

void SvgDocument::rect(double x, double y, double w, double h,
                       const std::string& fill, const std::string& stroke) {
  body += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
          number(w) + "\" height=\"" + number(h) + "\" fill=\"" + fill +
          "\" stroke=\"" + stroke + "\"/>\n";
}

void SvgDocument::circle(double cx, double cy, double radius,
                         const std::string& fill, const std::string& stroke) {
  body += "<circle cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" r=\"" +
          number(radius) + "\" fill=\"" + fill + "\" stroke=\"" + stroke +
          "\" stroke-width=\"1.5\"/>\n";
}

void SvgDocument::line(double x1, double y1, double x2, double y2,
                       const std::string& stroke) {
  body += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" +
          number(x2) + "\" y2=\"" + number(y2) + "\" stroke=\"" + stroke +
          "\"/>\n";
}

void SvgDocument::text(double x, double y, const std::string& content,
                       double size, const std::string& fill,
                       const char* anchor) {
  body += "<text x=\"" + number(x) + "\" y=\"" + number(y) +
          "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"" +
          number(size) + "\" fill=\"" + fill + "\" text-anchor=\"" + anchor +
          "\">" + escaped(content) + "</text>\n";
}

std::string SvgDocument::finish() const {
  // The body is copied and not cleared, so drawing can go on and finish be called again.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " +
         number(width) + " " + number(height) + "\">\n" + body + "</svg>\n";
}

std::string divergingColour(double fraction) {
  // Clamping lets NaN through, so it is made white here first; infinities become white too, not a
  // full colour.
  if (!std::isfinite(fraction)) fraction = 0.0;
  fraction = std::clamp(fraction, -1.0, 1.0);
  // From white towards #1a9641 (green) or #d7191c (red).
  const int target[2][3] = {{0xd7, 0x19, 0x1c}, {0x1a, 0x96, 0x41}};
  // Zero picks green, but with t at 0 either target gives white.
  const int* to = target[fraction >= 0 ? 1 : 0];
  const double t = std::fabs(fraction);
  char text[8];
  // At 0.5 the channels are 140.5, 202.5 and 160, rounded to 141, 203 and 160: #8dcba0.
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(255 + (to[0] - 255) * t)),
                static_cast<int>(std::lround(255 + (to[1] - 255) * t)),
                static_cast<int>(std::lround(255 + (to[2] - 255) * t)));
  return text;
}
