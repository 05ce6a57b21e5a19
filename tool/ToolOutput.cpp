// Text and JSON output helpers.
#include "tool/ToolOutput.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "eval/BitNames.h"

// File names and game text are the user's bytes, which need not be UTF-8:
// such a byte is shown as U+FFFD rather than ending the tool.
void printJson(const Json& document) {
  std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace)
            << '\n';
}

std::string formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string bitList(uint32_t word) {
  std::string text;
  for (const int32_t bit : bitsOf(word)) {
    if (!text.empty()) text += ',';
    text += std::to_string(bit);
  }
  return text.empty() ? "-" : text;
}

std::string padRight(const std::string& text, size_t width) {
  return text.size() >= width ? text
                              : text + std::string(width - text.size(), ' ');
}

std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

void addWeight(Json& node, float weight) {
  if (std::isfinite(weight))
    node["weight"] = static_cast<double>(weight);
  else
    node["weight"] = nullptr;
  node["weightBits"] = std::bit_cast<uint32_t>(weight);
}
