// How the tool writes what it found: plain text for people, JSON for
// scripts, with numbers and bit lists formatted alike in every subcommand.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

// The document on standard output, indented by two spaces; bytes of its
// strings that are not UTF-8 become U+FFFD.
void printJson(const Json& document);

// A number with six significant digits, as the learning utility prints
// its figures.
std::string formatNumber(double value);

// Bit numbers separated by commas; "-" for none.
std::string bitList(uint32_t word);

// Text padded on the right (or, for numbers, on the left) to a width.
std::string padRight(const std::string& text, size_t width);
std::string padLeft(const std::string& text, size_t width);

// A weight for JSON: its value (null when it is no finite number) and its
// raw single-precision bits, which keep it exactly.
void addWeight(Json& node, float weight);
