// A small SVG writer: rectangles, circles and text gathered into one
// document, which the caller writes as a file.
#pragma once

#include <string>

class SvgDocument {
 public:
  SvgDocument(double width, double height);

  void rect(double x, double y, double width, double height,
            const std::string& fill, const std::string& stroke = "none");
  void circle(double cx, double cy, double radius, const std::string& fill,
              const std::string& stroke);
  void line(double x1, double y1, double x2, double y2,
            const std::string& stroke);
  // Text with its anchor ("start", "middle" or "end") at (x, y), the
  // baseline.
  void text(double x, double y, const std::string& content, double size,
            const std::string& fill, const char* anchor = "middle");

  // The whole document.
  std::string finish() const;

 private:
  double width;
  double height;
  std::string body;
};

// A fill colour on a diverging scale: white at 0, full green at +1 and
// full red at -1, linear in between (the fraction is clamped to -1..1).
std::string divergingColour(double fraction);
